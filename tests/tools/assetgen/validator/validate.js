// Validates every .glb under the folder given on the command line with the Khronos glTF validator.
// Prints one line per error (file, code, pointer, message) and a summary; exits 1 when any file has
// an error, 77 when the validator package is not installed (scripts/install-npm.sh installs it).
'use strict';
const fs = require('fs');
const path = require('path');

let validator;
try {
  validator = require('gltf-validator');
} catch (e) {
  console.log('gltf-validator is not installed; run scripts/install-npm.sh');
  process.exit(77);
}

function walk(dir, out) {
  for (const e of fs.readdirSync(dir, {withFileTypes: true}).sort((a, b) => a.name.localeCompare(b.name))) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, out);
    else if (e.name.endsWith('.glb')) out.push(p);
  }
  return out;
}

async function main() {
  const root = process.argv[2];
  if (!root) {
    console.error('usage: node validate.js FOLDER');
    process.exit(2);
  }
  const files = walk(root, []);
  let bad = 0;
  for (const f of files) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(f)), {uri: path.basename(f), maxIssues: 0});
    const errors = report.issues.messages.filter((m) => m.severity === 0);
    for (const m of errors) console.log(`${path.relative(root, f)}: ${m.code} at ${m.pointer}: ${m.message}`);
    if (errors.length > 0) bad++;
  }
  console.log(`${files.length} files checked, ${bad} with errors`);
  if (files.length === 0) process.exit(1);
  process.exit(bad > 0 ? 1 : 0);
}
main().catch((e) => {
  console.error(String(e));
  process.exit(1);
});
