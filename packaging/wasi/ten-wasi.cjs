// Runs a WASI (preview 1) command module with the caller's standard
// streams, as the native program would run: started by ten-wasi, which
// passes what Node cannot see:
//   node ten-wasi.cjs CLOSED IGNORED MODULE NAME [ARGUMENT...]
// CLOSED is 1 when standard output was closed, IGNORED lists the signals
// (PIPE, XFSZ) that the caller ignores.
'use strict';
const fs = require('node:fs');
const { WASI } = require('node:wasi');

const [closed, ignored, modulePath, name, ...args] = process.argv.slice(2);
const EBADF = 8;
const EFBIG = 22;
const EPIPE = 64;

// A write that fails as the native program's would have killed it: Node
// ignores SIGPIPE and SIGXFSZ, so restore the default action (removing the
// last listener does) and raise it, unless the caller ignored it too.
function raise(signal) {
    if (ignored.split(',').includes(signal))
        return;
    const sig = `SIG${signal}`;
    const nothing = () => {};
    process.on(sig, nothing);
    process.off(sig, nothing);
    process.kill(process.pid, sig);
    // The signal ends the process; nothing else may run meanwhile.
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1000);
}

const wasi = new WASI({
    version: 'preview1',
    args: [name, ...args],
    env: {},
    returnOnExit: true,
});
const imports = { ...wasi.wasiImport };
for (const [call, f] of Object.entries(wasi.wasiImport)) {
    if (!call.startsWith('fd_'))
        continue;
    imports[call] = (fd, ...rest) => {
        if (fd === 1 && closed === '1')
            return EBADF; // as a closed descriptor answers
        const errno = f(fd, ...rest);
        if (call === 'fd_write' && errno === EPIPE)
            raise('PIPE');
        else if (call === 'fd_write' && errno === EFBIG)
            raise('XFSZ');
        return errno;
    };
}

const compiled = new WebAssembly.Module(fs.readFileSync(modulePath));
const instance = new WebAssembly.Instance(compiled, { wasi_snapshot_preview1: imports });
process.exitCode = wasi.start(instance);
