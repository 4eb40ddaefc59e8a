// Verifies a Sigstore bundle of ten's provenance offline, as Sigstore's
// own verifier does, against one public key and no transparency log:
//   node verify-bundle.js BUNDLE PUBLIC_KEY.pem
// It checks the DSSE signature over the statement, not the subjects'
// digests, which tests/release/provenance.sh checks against the files.
'use strict';
const fs = require('fs');
const crypto = require('crypto');
const { bundleFromJSON } = require('@sigstore/bundle');
const { Verifier, toSignedEntity, toTrustMaterial } = require('@sigstore/verify');

const [bundlePath, keyPath] = process.argv.slice(2);
if (!bundlePath || !keyPath) {
  console.error('usage: node verify-bundle.js BUNDLE PUBLIC_KEY.pem');
  process.exit(2);
}
const bundle = bundleFromJSON(JSON.parse(fs.readFileSync(bundlePath, 'utf8')));
const spki = crypto.createPublicKey(fs.readFileSync(keyPath)).export({ type: 'spki', format: 'der' });
const hint = crypto.createHash('sha256').update(spki).digest('hex');
const emptyRoot = { certificateAuthorities: [], timestampAuthorities: [], tlogs: [], ctlogs: [] };
const verifier = new Verifier(toTrustMaterial(emptyRoot, { [hint]: { rawBytes: spki } }), {
  tlogThreshold: 0,
  ctlogThreshold: 0,
  timestampThreshold: 0,
});
try {
  verifier.verify(toSignedEntity(bundle));
  console.log(`${bundlePath}: verified with ${keyPath}`);
} catch (e) {
  console.error(`${bundlePath}: ${e.code || e.name}: ${e.message}`);
  process.exit(1);
}
