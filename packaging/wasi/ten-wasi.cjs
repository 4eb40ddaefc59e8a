// Runs a WASI (preview 1) command module with the caller's standard
// streams, as the native program would run. Started by ten-wasi, which
// passes what Node cannot see:
//   node ten-wasi.cjs CLOSED IGNORED MODULE NAME [ARGUMENT...]
// CLOSED is 1 when standard output was closed; IGNORED lists the signals
// (PIPE, XFSZ) that the caller ignores, comma-separated. npm's launcher
// calls run() itself.
'use strict';
const fs = require('node:fs');

// Node warns on standard error that WASI is experimental, which the
// program's caller must not see (ten-wasi starts Node with --no-warnings;
// npm's launcher runs this in its own process).
const emitWarning = process.emitWarning;
process.emitWarning = (warning, ...rest) => {
    if (!/WASI/.test(String(warning)))
        emitWarning.call(process, warning, ...rest);
};
const { WASI } = require('node:wasi');

const EBADF = 8;
const EFBIG = 22;
const EPIPE = 64;

// A write that fails as the native program's would have killed it: Node
// ignores SIGPIPE and SIGXFSZ, so restore the default action (removing the
// last listener does) and raise it, unless the caller ignored it too.
function raise(signal, ignored) {
    if (ignored.includes(signal))
        return;
    const sig = `SIG${signal}`;
    const nothing = () => {};
    process.on(sig, nothing);
    process.off(sig, nothing);
    process.kill(process.pid, sig);
    // The signal ends the process; nothing else may run meanwhile.
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1000);
}

function run({ modulePath, name, args, closed, ignored }) {
    const wasi = new WASI({ version: 'preview1', args: [name, ...args], env: {}, returnOnExit: true });
    const imports = { ...wasi.wasiImport };
    for (const [call, f] of Object.entries(wasi.wasiImport)) {
        if (!call.startsWith('fd_'))
            continue;
        imports[call] = (fd, ...rest) => {
            if (fd === 1 && closed)
                return EBADF; // as a closed descriptor answers
            const errno = f(fd, ...rest);
            if (call === 'fd_write' && errno === EPIPE)
                raise('PIPE', ignored);
            else if (call === 'fd_write' && errno === EFBIG)
                raise('XFSZ', ignored);
            return errno;
        };
    }
    const compiled = new WebAssembly.Module(fs.readFileSync(modulePath));
    const instance = new WebAssembly.Instance(compiled, { wasi_snapshot_preview1: imports });
    process.exitCode = wasi.start(instance);
}

module.exports = { run };

if (require.main === module) {
    const [closed, ignored, modulePath, name, ...args] = process.argv.slice(2);
    run({ modulePath, name, args, closed: closed === '1', ignored: ignored.split(',') });
}
