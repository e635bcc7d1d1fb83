// The line beside the canvas where the page speaks to the user.

const message = document.getElementById('message');

// Shows `text` (as text, never as markup), in the failure colour when
// `failure` is true; the line wraps, and its tooltip holds the whole text.
export function say(text, failure) {
  message.textContent = text;
  message.title = text;
  message.className = failure ? 'failure' : '';
}
