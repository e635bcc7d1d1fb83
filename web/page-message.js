// The line beside the canvas where the page speaks to the user.

const message = document.getElementById('message');

// Shows `text` (as text, never as markup), in the failure colour when
// `failure` is true; the line wraps, and its tooltip holds the whole text.
export function say(text, failure) {
  message.textContent = text;
  message.title = text;
  message.className = failure ? 'failure' : '';
}

// Clears the line when it still says `text` (an offer's question whose
// buttons are gone).
export function unsay(text) {
  if (message.textContent === text) say('', false);
}

// A name from outside (a file's, a MIDI track's) as the page shows it:
// control, format and bidirectional characters (U+202E would reverse the
// text after it) written as \u{...}, so a name can neither hide nor turn
// the words around it.
export function shownName(name) {
  return name.replace(/[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu,
                      (c) => `\\u{${c.codePointAt(0).toString(16).toUpperCase()}}`);
}
