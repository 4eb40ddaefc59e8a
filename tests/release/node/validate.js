// Validates CycloneDX documents offline: against the CycloneDX project's own
// bundled 1.6 schema, then what the schema lets through: every licence
// expression parses as SPDX, every purl parses, every reference in the
// dependencies and compositions names a component, and every hash has the
// length of its algorithm.
//
//   node tests/release/node/validate.js FILE...           (exit 1 on any fault)
//   node tests/release/node/validate.js --self-test FILE  (each kind of broken copy
//                                                   of a good document fails)
'use strict';
const fs = require('fs');
const { Validation, Spec } = require('@cyclonedx/cyclonedx-library');
const parseSpdx = require('spdx-expression-parse');
const { PackageURL } = require('packageurl-js');

const hexLength = { 'SHA-1': 40, 'SHA-256': 64, 'SHA-384': 96, 'SHA-512': 128 };

// Every component in the document, the metadata's own and nested ones included.
function componentsOf(bom) {
  const all = [];
  const walk = (list) => {
    for (const c of list || []) {
      all.push(c);
      walk(c.components);
      walk(c.pedigree && c.pedigree.ancestors);
    }
  };
  walk(bom.metadata && bom.metadata.component ? [bom.metadata.component] : []);
  walk(bom.metadata && bom.metadata.tools && bom.metadata.tools.components);
  walk(bom.components);
  return all;
}

async function faultsOf(text) {
  const faults = [];
  const schema = await new Validation.JsonStrictValidator(Spec.Version.v1dot6).validate(text);
  if (schema !== null) faults.push(`schema: ${JSON.stringify(schema).slice(0, 400)}`);
  let bom;
  try {
    bom = JSON.parse(text);
  } catch (e) {
    return faults.concat(`not JSON: ${e.message}`);
  }
  const refs = new Set();
  for (const c of componentsOf(bom)) {
    const where = c['bom-ref'] || c.name;
    if (c['bom-ref']) refs.add(c['bom-ref']);
    for (const l of c.licenses || []) {
      const expression = l.expression || (l.license && l.license.id);
      if (!expression) continue;
      try {
        parseSpdx(expression);
      } catch (e) {
        faults.push(`${where}: licence ${JSON.stringify(expression)} is not SPDX: ${e.message}`);
      }
    }
    if (c.purl !== undefined) {
      try {
        const p = PackageURL.fromString(c.purl);
        // As the specification encodes them: in the name and the version,
        // nothing but alphanumerics, ".-_~" and percent-escapes, and the
        // version's ":" (packageurl-js itself writes a version's "+" raw).
        const [, name, version] = /^pkg:[^/]+\/(?:[^/]+\/)*([^@?#]+)(?:@([^?#]*))?/.exec(c.purl) || [];
        if (!/^[A-Za-z0-9.\-_~%]+$/.test(name || '') || (version && !/^[A-Za-z0-9.\-_~%:]+$/.test(version))) {
          faults.push(`${where}: purl ${JSON.stringify(c.purl)} is not encoded as the purl specification says`);
        }
        // A Debian package's purl names it and its version.
        if (p.type === 'deb' && (p.name !== c.name || p.version !== c.version)) {
          faults.push(`${where}: purl ${JSON.stringify(c.purl)} reads as ${p.name} ${p.version}, not ${c.name} ${c.version}`);
        }
      } catch (e) {
        faults.push(`${where}: purl ${JSON.stringify(c.purl)}: ${e.message}`);
      }
    }
    for (const h of c.hashes || []) {
      const want = hexLength[h.alg];
      if (want && !new RegExp(`^[0-9a-f]{${want}}$`, 'i').test(h.content)) {
        faults.push(`${where}: a ${h.alg} hash of ${String(h.content).length} digits, not ${want}`);
      }
    }
  }
  const resolves = (ref, what) => {
    if (!refs.has(ref)) faults.push(`${what} names ${JSON.stringify(ref)}, which no component is`);
  };
  for (const d of bom.dependencies || []) {
    resolves(d.ref, 'a dependency');
    for (const on of d.dependsOn || []) resolves(on, `${d.ref}'s dependsOn`);
  }
  for (const c of bom.compositions || []) {
    for (const ref of (c.assemblies || []).concat(c.dependencies || [])) resolves(ref, 'a composition');
  }
  return faults;
}

// One broken copy of a good document for each kind of fault.
function brokenCopies(good) {
  const copy = () => JSON.parse(JSON.stringify(good));
  const library = (bom) => bom.components.find((c) => c.type === 'library');
  const kinds = {
    'no bomFormat': (b) => delete b.bomFormat,
    'a component without a name': (b) => delete library(b).name,
    'licence id MIT-Like': (b) => (library(b).licenses = [{ license: { id: 'MIT-Like' } }]),
    'a bad licence expression': (b) => (library(b).licenses = [{ expression: 'MIT AND OR GPL-2.0-only' }]),
    'a 63-digit SHA-256': (b) => (b.metadata.component.hashes[0].content = 'a'.repeat(63)),
    'a SHA-256 of 40 digits': (b) => (b.metadata.component.hashes[0].content = 'a'.repeat(40)),
    'a bad serial number': (b) => (b.serialNumber = 'urn:uuid:not-a-uuid'),
    'a bad timestamp': (b) => (b.metadata.timestamp = 'yesterday'),
    'a bad purl': (b) => (library(b).purl = 'deb/debian/libgcc@1.0'),
    "a purl with a raw +": (b) => (library(b).purl = library(b).purl.replace(/^(pkg:deb\/debian\/)/, '$1g++')),
    'a dependsOn naming no component': (b) => b.dependencies[0].dependsOn.push('pkg:deb/debian/none@1'),
  };
  return Object.entries(kinds).map(([kind, breakIt]) => {
    const b = copy();
    breakIt(b);
    return [kind, JSON.stringify(b, null, 2)];
  });
}

async function main(args) {
  let failed = false;
  if (args[0] === '--self-test') {
    const text = fs.readFileSync(args[1], 'utf8');
    const good = await faultsOf(text);
    if (good.length) {
      console.log(`${args[1]}: the good document fails: ${good.join('; ')}`);
      failed = true;
    }
    for (const [kind, broken] of brokenCopies(JSON.parse(text))) {
      const faults = await faultsOf(broken);
      if (faults.length === 0) {
        console.log(`self-test: a document with ${kind} passes`);
        failed = true;
      }
    }
    if (!failed) console.log(`self-test: each kind of broken document is rejected`);
  } else {
    for (const file of args) {
      const faults = await faultsOf(fs.readFileSync(file, 'utf8'));
      for (const f of faults) console.log(`${file}: ${f}`);
      if (faults.length) failed = true;
      else console.log(`${file}: valid CycloneDX 1.6`);
    }
  }
  process.exit(failed ? 1 : 0);
}

main(process.argv.slice(2));
