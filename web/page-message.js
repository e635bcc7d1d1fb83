// The line beside the canvas where the page speaks to the user.

const message = document.getElementById('message');

// Shows `text` (as text, never as markup), in the failure colour when
// `failure` is true.
export function say(text, failure) {
  message.textContent = text;
  message.className = failure ? 'failure' : '';
}
