// Copies the page's scripts (and index.html) into the site without their
// comments and indentation, which are a third of their bytes;
// scripts/build-web.sh runs it:
//
//   node scripts/web-strip.js OUT_DIR FILE...
//
// The code itself is left exactly as written: every line break between two
// pieces of code stays (so no statement joins another), template literals
// and strings are kept whole, and the result is checked against the source
// token for token, line break for line break, before it is written. Acorn
// comes with emscripten (NODE_PATH names where).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const acorn = require('acorn');

const OPTIONS = { ecmaVersion: 'latest', sourceType: 'module', allowHashBang: true };

// The ranges of text that must stay as written: the raw parts of template
// literals, where a line's indentation is part of the string.
function templateRanges(ast) {
  const ranges = [];
  const visit = (node) => {
    if (node === null || typeof node !== 'object') return;
    if (Array.isArray(node)) {
      node.forEach(visit);
      return;
    }
    if (node.type === 'TemplateElement') ranges.push([node.start, node.end]);
    for (const key of Object.keys(node)) {
      if (key !== 'loc') visit(node[key]);
    }
  };
  visit(ast);
  return ranges;
}

// Each token with whether a line break comes before it: what the code means.
function tokens(source) {
  const list = [];
  let end = 0;
  for (const token of acorn.tokenizer(source, OPTIONS)) {
    const between = source.slice(end, token.start);
    const broken = list.length > 0 && /[\n\r\u2028\u2029]/.test(between);
    list.push(`${broken ? '\n' : ''}${token.type.label}:${source.slice(token.start, token.end)}`);
    end = token.end;
  }
  return list;
}

function strip(source, name) {
  const comments = [];
  try {
    acorn.parse(source, { ...OPTIONS, onComment: comments });
  } catch (error) {
    throw new Error(`${name}: ${error.message}`);
  }

  // The comments out (a classic script parses as a module too); one that spans lines leaves a line break, as it ended
  // the line for the code around it.
  let text = '';
  let from = 0;
  for (const comment of comments) {
    text += source.slice(from, comment.start);
    if (comment.type === 'Block' && /[\n\r\u2028\u2029]/.test(source.slice(comment.start, comment.end))) {
      text += '\n';
    }
    from = comment.end;
  }
  text += source.slice(from);

  // The same code without the comments has its template literals elsewhere:
  // parsed again for them, then each line outside them trimmed, blank lines
  // dropped.
  const bare = text;
  const kept = templateRanges(acorn.parse(bare, OPTIONS));
  const inTemplate = (at) => kept.some(([start, end]) => at > start && at <= end);
  const lines = [];
  let at = 0;
  for (const line of bare.split('\n')) {
    if (inTemplate(at)) {
      lines.push(line);
    } else {
      // Only the indentation: a line's end may be inside a template
      // literal that starts on it.
      const trimmed = line.trimStart();
      if (trimmed !== '') lines.push(trimmed);
    }
    at += line.length + 1;
  }
  const out = lines.join('\n') + '\n';

  const before = tokens(source);
  const after = tokens(out);
  if (before.length !== after.length || before.some((token, i) => token !== after[i])) {
    const i = before.findIndex((token, j) => token !== after[j]);
    throw new Error(`${name}: stripping changed the code at token ${i} (${before[i]} became ${after[i]})`);
  }
  return out;
}

const [outDir, ...scripts] = process.argv.slice(2);
if (!outDir || scripts.length === 0) {
  console.error('usage: node scripts/web-strip.js OUT_DIR FILE...');
  process.exit(2);
}
// The page itself: its HTML comments and its style sheet's comments out,
// and each line's indentation (the page has no <pre>; its text areas start
// empty).
function stripPage(source, name) {
  const out = source.replace(/<!--[\s\S]*?-->/g, '')
    .replace(/<style>[\s\S]*?<\/style>/g, (style) => style.replace(/\/\*[\s\S]*?\*\//g, ''))
    .split('\n').map((line) => line.trimStart()).filter((line) => line !== '').join('\n') + '\n';
  if (/<pre|<textarea[^>]*>[^<]/.test(source)) throw new Error(`${name}: holds text whose spaces count`);
  return out;
}

for (const script of scripts) {
  const name = path.basename(script);
  const text = fs.readFileSync(script, 'utf8');
  fs.writeFileSync(path.join(outDir, name), name.endsWith('.html') ? stripPage(text, name) : strip(text, name));
}
