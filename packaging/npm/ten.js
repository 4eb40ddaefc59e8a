#!/usr/bin/env node
// `ten` as npm installs it: runs the program of this machine's package
// (@ten/<platform>-<arch>, an optional dependency), or where there is none
// the WebAssembly build beside this file, as if it had been run itself:
// with the same arguments and streams, ending with its status, or by its
// signal. On POSIX, install.js puts the program itself in this file's
// place where the installer lets it; this is what runs where it cannot.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const windows = process.platform === 'win32';
const args = process.argv.slice(2);

function nativeProgram() {
    const name = windows ? 'ten.exe' : 'ten';
    try {
        return require.resolve(`@ten/${process.platform}-${process.arch}/bin/${name}`);
    } catch {
        return null;
    }
}

// Node opens a closed standard output on /dev/null, read and write, before
// any of this runs; a /dev/null that the caller opened for writing cannot
// be read. So a readable /dev/null was closed.
function stdoutWasClosed() {
    if (windows)
        return false;
    try {
        const out = fs.fstatSync(1);
        const devnull = fs.statSync('/dev/null');
        if (!out.isCharacterDevice() || out.rdev !== devnull.rdev)
            return false;
        fs.readSync(1, Buffer.alloc(1), 0, 1, null); // 0 bytes would not ask the system
        return true;
    } catch {
        return false;
    }
}

// Ends this process as the program ended: by the same signal, with its
// default action restored (Node ignores SIGPIPE and SIGXFSZ, and removing a
// signal's last listener restores the default), else with its status.
function endAs(status, signal) {
    if (signal) {
        const nothing = () => {};
        process.on(signal, nothing);
        process.off(signal, nothing);
        process.kill(process.pid, signal);
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1000);
    }
    process.exitCode = status === null ? 1 : status;
}

const program = nativeProgram();
const closed = stdoutWasClosed();
if (program) {
    // A closed standard output is closed again for the program, by sh.
    const [file, argv] = closed ? ['/bin/sh', ['-c', 'exec "$0" "$@" >&-', program, ...args]] : [program, args];
    const result = spawnSync(file, argv, { stdio: 'inherit', windowsHide: false });
    if (result.error) {
        process.stderr.write(`ten: cannot run ${program}: ${result.error.message}\n`);
        process.exitCode = 126;
    } else {
        endAs(result.status, result.signal);
    }
} else {
    // No program for this machine: the WebAssembly build, in this process.
    require('./ten-wasi.cjs').run({
        modulePath: path.join(__dirname, 'ten.wasm'),
        name: 'ten',
        args,
        closed,
        ignored: [],
    });
}
