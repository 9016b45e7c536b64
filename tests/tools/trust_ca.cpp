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

struct Context {
  PCCERT_CONTEXT c;
  ~Context() {
    if (c) CertFreeCertificateContext(c);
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
  Store store{CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root")};
  if (!store.h) {
    std::fprintf(stderr, "cannot open the Root store: %lu\n", GetLastError());
    return 1;
  }
  if (add) {
    if (!CertAddEncodedCertificateToStore(store.h, X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      std::fprintf(stderr, "cannot add the certificate: %lu\n", GetLastError());
      return 1;
    }
    return 0;
  }
  Context wanted{CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size)};
  if (!wanted.c) return 1;
  PCCERT_CONTEXT found =
      CertFindCertificateInStore(store.h, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted.c, nullptr);
  // CertDeleteCertificateFromStore frees the context it is given, even on failure.
  if (found && !CertDeleteCertificateFromStore(found)) return 1;
  return 0;
}
