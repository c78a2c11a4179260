// Minisign keys and signatures for the update tests, made with Node's Ed25519.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';

/** A fresh key pair: `publicKeyText` is base64 of the ".pub" file, as the updater's setting holds it. */
export function minisignKeyPair() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const idText = Buffer.from(keyId).reverse().toString('hex').toUpperCase();
  const pubFile = `untrusted comment: minisign public key: ${idText}\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;

  /** The ".sig" file text for `data`; prehashed signs its BLAKE2b-512 ("ED"). */
  const signature = (data, { prehashed = true, trusted = 'timestamp:1767225600\tfile:korvata' } = {}) => {
    const message = prehashed ? createHash('blake2b512').update(data).digest() : data;
    const sig = sign(null, message, privateKey);
    const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
    const line = Buffer.concat([Buffer.from(prehashed ? 'ED' : 'Ed'), keyId, sig]).toString('base64');
    return `untrusted comment: signature from minisign secret key\n${line}\ntrusted comment: ${trusted}\n${global.toString('base64')}\n`;
  };

  return { publicKeyText: Buffer.from(pubFile).toString('base64'), signature };
}
