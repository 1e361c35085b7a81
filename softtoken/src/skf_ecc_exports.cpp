// SM2 key pairs of containers: generation, import of an enveloped key,
// signing, verification, encryption and decryption; and the same with keys
// the caller holds ("Ext" calls).
#include "export_support.h"
#include "prepared_keys.h"

using namespace softtoken;

namespace {

constexpr ULONG kMaxEccPlain = 1024;  // DEVINFO.MaxECCBufferSize

ULONG ExternalPrivate(const ECCPRIVATEKEYBLOB* blob, Bytes& key) {
  if (!blob || blob->BitLen != 256) return SAR_INVALIDPARAMERR;
  key.assign(blob->PrivateKey + 32, blob->PrivateKey + 64);
  Bytes pub;
  if (!Sm2PublicFromPrivate(key, pub)) {
    Cleanse(key);
    return SAR_KEYINFOTYPEERR;
  }
  return SAR_OK;
}

ULONG WithDeviceHandle(DEVHANDLE hDev) {
  return HandleTable::Instance().With<DeviceSession>(hDev, [](DeviceSession&) { return SAR_OK; });
}

// Runs `use(privateKey)` with a key the caller sent, on a valid device handle.
template <typename F>
ULONG WithExternalKey(DEVHANDLE hDev, const ECCPRIVATEKEYBLOB* blob, F&& use) {
  if (ULONG rc = WithDeviceHandle(hDev); rc != SAR_OK) return rc;
  Bytes key;
  ULONG rc = ExternalPrivate(blob, key);
  if (rc == SAR_OK) rc = use(key);
  Cleanse(key);
  return rc;
}

ULONG SignWith(const Bytes& key, const BYTE* data, ULONG len, ECCSIGNATUREBLOB* out) {
  if (!data || !out) return SAR_INVALIDPARAMERR;
  if (len != kSm3Bytes) return SAR_INDATALENERR;
  Bytes rs;
  if (!Sm2SignDigest(key, data, len, rs)) return SAR_FAIL;
  SignatureToBlob(rs, *out);
  return SAR_OK;
}

ULONG VerifyWith(const ECCPUBLICKEYBLOB* pub, const BYTE* data, ULONG len, const ECCSIGNATUREBLOB* sig) {
  Bytes key;
  if (!pub || !data || !sig) return SAR_INVALIDPARAMERR;
  if (len != kSm3Bytes) return SAR_INDATALENERR;
  if (!PublicFromBlob(*pub, key)) return SAR_INVALIDPARAMERR;
  return Sm2VerifyDigest(key, data, len, SignatureFromBlob(*sig)) ? SAR_OK : SAR_FAIL;
}

ULONG DecryptWith(const Bytes& key, const ECCCIPHERBLOB* cipher, BYTE* plain, ULONG* plainLen) {
  if (!cipher || !plainLen) return SAR_INVALIDPARAMERR;
  if (cipher->CipherLen == 0 || cipher->CipherLen > kMaxEccPlain) return SAR_INDATALENERR;
  if (!plain) {
    *plainLen = cipher->CipherLen;
    return SAR_OK;
  }
  if (*plainLen < cipher->CipherLen) {
    *plainLen = cipher->CipherLen;
    return SAR_BUFFER_TOO_SMALL;
  }
  Bytes out;
  if (!Sm2Decrypt(key, CipherFromBlob(*cipher, cipher->CipherLen), out)) return SAR_INDATAERR;
  std::memcpy(plain, out.data(), out.size());
  *plainLen = static_cast<ULONG>(out.size());
  Cleanse(out);
  return SAR_OK;
}

// Opens the enveloped encryption key: the session key is SM2-encrypted to
// the container's signing key, the private key is under the session key by
// SM4-ECB, and the result must match the public key sent with it.
ULONG OpenEnvelope(const ENVELOPEDKEYBLOB& blob, const Bytes& signKey, Bytes& priv, Bytes& pub) {
  if (blob.Version != 1 || blob.ulBits != 256) return SAR_INVALIDPARAMERR;
  if (blob.ulSymmAlgID != SGD_SMS4_ECB) return SAR_NOTSUPPORTYETERR;
  // Keys longer than the field come through a tag and a 32-bit address in
  // the caller's memory; a 256-bit key never needs it, and no address from a
  // blob is ever followed here.
  static const char kLongKeyTag[] = "{3145D77E-6584-4F30-AFFB-DEF6F2F2EFE9}";
  if (std::memcmp(blob.cbEncryptedPriKey, kLongKeyTag, sizeof kLongKeyTag) == 0) return SAR_NOTSUPPORTYETERR;
  const ULONG cipherLen = blob.ECCCipherBlob.CipherLen;
  if (cipherLen == 0 || cipherLen > kEnvelopedCipherRoom) return SAR_INDATALENERR;
  if (!PublicFromBlob(blob.PubKey, pub)) return SAR_INVALIDPARAMERR;
  Bytes sessionKey;
  if (!Sm2Decrypt(signKey, CipherFromBlob(blob.ECCCipherBlob, cipherLen), sessionKey)) return SAR_INDATAERR;
  ULONG rc = SAR_OK;
  Bytes derived;
  if (sessionKey.size() != 16 || !Sm4EcbDecrypt(sessionKey, blob.cbEncryptedPriKey + 32, 32, priv))
    rc = SAR_INDATAERR;
  else if (!Sm2PublicFromPrivate(priv, derived) || derived != pub)
    rc = SAR_KEYINFOTYPEERR;
  Cleanse(sessionKey);
  if (rc != SAR_OK) Cleanse(priv);
  return rc;
}

}  // namespace

SOFTSKF_EXPORT SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pBlob) {
  return Guarded("SKF_GenECCKeyPair", [&] {
    return WithContainer(hContainer, true, [&](DeviceRecord&, ApplicationRecord&, ContainerRecord& c,
                                               ApplicationSession& session) -> ULONG {
      if (!pBlob) return SAR_INVALIDPARAMERR;
      if (ulAlgId != SGD_SM2_1) return SAR_NOTSUPPORTYETERR;
      if (!session.userLoggedIn) return SAR_USER_NOT_LOGGED_IN;
      Bytes priv, pub;
      if (!Sm2Generate(priv, pub)) return SAR_FAIL;
      ULONG rc = StoreKeyPair(c.sign, priv, pub, session);
      Cleanse(priv);
      if (rc == SAR_OK) PublicToBlob(pub, *pBlob);
      return rc;
    });
  });
}

SOFTSKF_EXPORT SKF_ImportECCKeyPair(HCONTAINER hContainer, ENVELOPEDKEYBLOB* pEnvelopedKeyBlob) {
  return Guarded("SKF_ImportECCKeyPair", [&] {
    return WithContainer(hContainer, true, [&](DeviceRecord&, ApplicationRecord&, ContainerRecord& c,
                                               ApplicationSession& session) -> ULONG {
      if (!pEnvelopedKeyBlob) return SAR_INVALIDPARAMERR;
      Bytes signKey, priv, pub;
      ULONG rc = OpenPrivateKey(c.sign, session, signKey);
      if (rc != SAR_OK) return rc;
      rc = OpenEnvelope(*pEnvelopedKeyBlob, signKey, priv, pub);
      Cleanse(signKey);
      if (rc == SAR_OK) rc = StoreKeyPair(c.enc, priv, pub, session);
      Cleanse(priv);
      return rc;
    });
  });
}

SOFTSKF_EXPORT SKF_ECCSignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                               ECCSIGNATUREBLOB* pSignature) {
  return Guarded("SKF_ECCSignData", [&] {
    return HandleTable::Instance().With<ContainerSession>(hContainer, [&](ContainerSession&) -> ULONG {
      if (!pbData || !pSignature) return SAR_INVALIDPARAMERR;
      if (ulDataLen != kSm3Bytes) return SAR_INDATALENERR;
      // The login and the stored key are checked on every call; the key is
      // made ready once per process (see prepared_keys.h).
      std::shared_ptr<const Sm2PrivateKey> key;
      ULONG rc = WithContainer(hContainer, false, [&](DeviceRecord&, ApplicationRecord&, ContainerRecord& c,
                                                      ApplicationSession& session) -> ULONG {
        if (!session.userLoggedIn) return SAR_USER_NOT_LOGGED_IN;
        if (c.sign.sealedPrivate.empty()) return SAR_KEYNOTFOUNTERR;
        ULONG ready = SAR_OK;
        key = ReadySigningKey(session.master, c.sign.sealedPrivate, ready);
        return ready;
      });
      if (rc != SAR_OK) return rc;
      Bytes rs;
      if (!key->SignDigest(pbData, ulDataLen, rs)) return SAR_FAIL;
      SignatureToBlob(rs, *pSignature);
      return SAR_OK;
    });
  });
}

SOFTSKF_EXPORT SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData, ULONG ulDataLen,
                             ECCSIGNATUREBLOB* pSignature) {
  return Guarded("SKF_ECCVerify", [&]() -> ULONG {
    if (ULONG rc = WithDeviceHandle(hDev); rc != SAR_OK) return rc;
    return VerifyWith(pECCPubKeyBlob, pbData, ulDataLen, pSignature);
  });
}

SOFTSKF_EXPORT SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData,
                                ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature) {
  return Guarded("SKF_ExtECCVerify", [&]() -> ULONG {
    if (ULONG rc = WithDeviceHandle(hDev); rc != SAR_OK) return rc;
    return VerifyWith(pECCPubKeyBlob, pbData, ulDataLen, pSignature);
  });
}

SOFTSKF_EXPORT SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbPlainText,
                                 ULONG ulPlainTextLen, ECCCIPHERBLOB* pCipherText) {
  return Guarded("SKF_ExtECCEncrypt", [&]() -> ULONG {
    if (ULONG rc = WithDeviceHandle(hDev); rc != SAR_OK) return rc;
    Bytes key;
    if (!pECCPubKeyBlob || !pbPlainText || !pCipherText) return SAR_INVALIDPARAMERR;
    if (ulPlainTextLen == 0 || ulPlainTextLen > kMaxEccPlain) return SAR_INDATALENERR;
    if (!PublicFromBlob(*pECCPubKeyBlob, key)) return SAR_INVALIDPARAMERR;
    Sm2Cipher cipher;
    if (!Sm2Encrypt(key, pbPlainText, ulPlainTextLen, cipher)) return SAR_FAIL;
    CipherToBlob(cipher, *pCipherText);
    return SAR_OK;
  });
}

SOFTSKF_EXPORT SKF_ECCDecrypt(HCONTAINER hContainer, ECCCIPHERBLOB* pCipherText, BYTE* pbPlainText,
                              ULONG* pulPlainTextLen) {
  return Guarded("SKF_ECCDecrypt", [&] {
    return WithContainerPrivateKey(hContainer, false, [&](const Bytes& key) {
      return DecryptWith(key, pCipherText, pbPlainText, pulPlainTextLen);
    });
  });
}

SOFTSKF_EXPORT SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob, ECCCIPHERBLOB* pCipherText,
                                 BYTE* pbPlainText, ULONG* pulPlainTextLen) {
  return Guarded("SKF_ExtECCDecrypt", [&] {
    return WithExternalKey(hDev, pECCPriKeyBlob, [&](const Bytes& key) {
      return DecryptWith(key, pCipherText, pbPlainText, pulPlainTextLen);
    });
  });
}

SOFTSKF_EXPORT SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob, BYTE* pbData, ULONG ulDataLen,
                              ECCSIGNATUREBLOB* pSignature) {
  return Guarded("SKF_ExtECCSign", [&] {
    return WithExternalKey(hDev, pECCPriKeyBlob, [&](const Bytes& key) {
      return SignWith(key, pbData, ulDataLen, pSignature);
    });
  });
}
