// Adds a test CA to, or removes it from, the local machine's "Root" store of the Wine
// prefix the Windows tests run in, so that WinHTTP trusts the recovery service double.
//   trust_ca add <certificate DER in base64>
//   trust_ca remove <certificate DER in base64>
// Exit code 0 on success.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Store {
  HCERTSTORE h;
  ~Store() {
    if (h) CertCloseStore(h, 0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trust_ca add|remove <base64 DER>\n");
    return 2;
  }
  const bool add = std::strcmp(argv[1], "add") == 0;
  DWORD size = 0;
  if (!CryptStringToBinaryA(argv[2], 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) {
    std::fprintf(stderr, "bad base64\n");
    return 1;
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(argv[2], 0, CRYPT_STRING_BASE64, der.data(), &size, nullptr, nullptr)) {
    std::fprintf(stderr, "bad base64\n");
    return 1;
  }
  // The registry part of the store: Wine's "Root" system store is a collection that also
  // holds the host's CA bundle, which makes lookups in it slow.
  Store store{CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root")};
  if (!store.h) {
    std::fprintf(stderr, "cannot open the Root store: %lu\n", GetLastError());
    return 1;
  }
  BYTE digest[20];
  DWORD digestSize = sizeof digest;
  if (!CryptHashCertificate(0, CALG_SHA1, 0, der.data(), size, digest, &digestSize)) return 1;
  CRYPT_HASH_BLOB hash{digestSize, digest};
  if (add) {
    if (!CertAddEncodedCertificateToStore(store.h, X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      std::fprintf(stderr, "cannot add the certificate: %lu\n", GetLastError());
      return 1;
    }
    return 0;
  }
  PCCERT_CONTEXT found = CertFindCertificateInStore(store.h, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH,
                                                    &hash, nullptr);
  // The delete frees the context it is given, even when it fails.
  if (found && !CertDeleteCertificateFromStore(found)) {
    std::fprintf(stderr, "cannot remove the certificate: %lu\n", GetLastError());
    return 1;
  }
  return 0;
}
