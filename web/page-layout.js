// Reads the layout the program hands over for a block of words it shares
// with the page (src/platform/web/SharedWords.h): "name=value;...". The page
// keeps no offsets of its own; a name it needs and is not told stops the
// page with an error rather than letting it write a wrong word.

export function readLayout(text, what, names) {
  const told = new Map();
  for (const item of text.split(';')) {
    const at = item.indexOf('=');
    told.set(item.slice(0, at), item.slice(at + 1));
  }
  const layout = {};
  for (const name of names) {
    const value = told.get(name);
    if (value === undefined) throw new Error(`${what}: the program's layout has no "${name}"`);
    layout[name] = /^\d+$/.test(value) ? Number(value) : value;
  }
  return layout;
}
