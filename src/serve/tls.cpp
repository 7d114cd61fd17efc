#include "serve/tls.h"

#include <memory>
#include <string>

namespace voltrim::serve {

namespace {

gnutls_datum_t datumOf(const std::string& pem) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
          static_cast<unsigned>(pem.size())};
}

struct CredentialsFree {
  void operator()(gnutls_certificate_credentials_st* c) const {
    gnutls_certificate_free_credentials(c);
  }
};

}  // namespace

base::Error CheckCredentials(const TLSSettings& tls) {
  gnutls_certificate_credentials_t raw = nullptr;
  if (gnutls_certificate_allocate_credentials(&raw) != GNUTLS_E_SUCCESS) {
    return base::Error::New("cannot set up TLS");
  }
  std::unique_ptr<gnutls_certificate_credentials_st, CredentialsFree> creds(raw);
  const gnutls_datum_t cert = datumOf(tls.CertPEM), key = datumOf(tls.KeyPEM);
  int rc = gnutls_certificate_set_x509_key_mem2(raw, &cert, &key, GNUTLS_X509_FMT_PEM, nullptr, 0);
  if (rc < 0) {
    return base::Error::New(std::string("cert_file and key_file: ") + gnutls_strerror(rc));
  }
  if (!tls.ClientCAPEM.empty()) {
    const gnutls_datum_t ca = datumOf(tls.ClientCAPEM);
    rc = gnutls_certificate_set_x509_trust_mem(raw, &ca, GNUTLS_X509_FMT_PEM);
    if (rc <= 0) {
      return base::Error::New(std::string("client_ca_file: ") +
                              (rc < 0 ? gnutls_strerror(rc) : "no certificate in it"));
    }
  }
  gnutls_priority_t priority = nullptr;
  rc = gnutls_priority_init(&priority, tls.Priorities.c_str(), nullptr);
  if (rc < 0) return base::Error::New(std::string("TLS versions: ") + gnutls_strerror(rc));
  gnutls_priority_deinit(priority);
  return base::Error();
}

bool ClientCertificateAccepted(gnutls_session_t session, ClientAuth auth) {
  if (auth == ClientAuth::NoClientCert || auth == ClientAuth::RequestClientCert) return true;
  unsigned count = 0;
  const bool given = gnutls_certificate_get_peers(session, &count) != nullptr && count > 0;
  if (!given) return auth == ClientAuth::VerifyClientCertIfGiven;
  if (auth == ClientAuth::RequireAnyClientCert) return true;
  unsigned status = 0;
  return gnutls_certificate_verify_peers2(session, &status) == GNUTLS_E_SUCCESS && status == 0;
}

}  // namespace voltrim::serve
