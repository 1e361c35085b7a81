// sm-crypto opens SM2 ciphertexts. Each input line: <private key hex>
// <C1 || C3 || C2 hex, C1 with its 04>; answers the plain bytes as hex
// (empty when sm-crypto refuses).
const { sm2 } = require('sm-crypto');
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter((l) => l.length > 0);
for (const line of lines) {
  const [priv, cipher] = line.split(' ');
  const plain = sm2.doDecrypt(cipher.slice(2), priv, 1, { output: 'array' });
  console.log(plain && plain.length ? Buffer.from(plain).toString('hex') : '');
}
