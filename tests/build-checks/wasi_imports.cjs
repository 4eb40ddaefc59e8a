// A WebAssembly module's imports, which are all that it can ask of its
// runtime: fails unless they are exactly the expected WASI calls.
//   node wasi_imports.cjs MODULE CALL...
'use strict';
const fs = require('node:fs');
const [path, ...expected] = process.argv.slice(2);
const imports = WebAssembly.Module.imports(new WebAssembly.Module(fs.readFileSync(path)))
    .map((i) => `${i.module}.${i.name}`)
    .sort();
const wanted = expected.map((call) => `wasi_snapshot_preview1.${call}`).sort();
if (imports.join(' ') !== wanted.join(' ')) {
    console.error(`${path} imports ${imports.join(' ')}, not ${wanted.join(' ')}`);
    process.exit(1);
}
