// After `npm install` (or bun's): on POSIX, puts what runs `ten` in
// bin/ten's place, so that no Node starts at each run and nothing of the
// caller's state is lost on the way: a hard link to (or a copy of) this
// machine's program, or with none a script that runs the WebAssembly build
// under ten-wasi. Other installers (pnpm, yarn) make their own launchers of
// bin/ten that start it with node, so it stays a Node script there, as it
// stays on Windows. Any failure leaves bin/ten as it is, which still works.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const agent = process.env.npm_config_user_agent || '';
const bin = path.join(__dirname, 'bin');
const launcher = path.join(bin, 'ten');

function native() {
    try {
        return require.resolve(`@ten/${process.platform}-${process.arch}/bin/ten`);
    } catch {
        return null;
    }
}

// A path as one word of sh.
const quoted = (s) => `'${s.replace(/'/g, `'\\''`)}'`;

function install() {
    if (process.platform === 'win32' || !/^(npm|bun)\//.test(agent))
        return;
    const program = native();
    const next = `${launcher}.new`;
    fs.rmSync(next, { force: true });
    if (program) {
        try {
            fs.linkSync(program, next);
        } catch {
            fs.copyFileSync(program, next);
        }
    } else {
        fs.writeFileSync(next, `#!/bin/sh\nexec ${quoted(path.join(bin, 'ten-wasi'))} -0 ten ${quoted(path.join(bin, 'ten.wasm'))} "$@"\n`);
    }
    fs.chmodSync(next, 0o755);
    fs.renameSync(next, launcher);
}

try {
    install();
} catch (error) {
    // bin/ten, the Node launcher, is still there and runs ten.
    process.stderr.write(`ten: kept the Node launcher: ${error.message}\n`);
}
