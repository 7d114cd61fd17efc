// What the server asks of GnuTLS beyond what libmicrohttpd does with the certificate: the
// check of a configuration before it is used, and the client-certificate policy.
#pragma once

#include <gnutls/gnutls.h>

#include "base/error.h"
#include "serve/web_config.h"

namespace voltrim::serve {

// Loads the certificate, the key and the client CA list as the server will, so that a key
// that does not match, or a file that holds no certificate, is an error when the
// configuration is read rather than a server that will not start.
base::Error CheckCredentials(const TLSSettings& tls);

// Whether the connection's client certificate meets the policy. libmicrohttpd asks for a
// certificate whenever a CA list is set, and leaves it to us to require and verify it.
bool ClientCertificateAccepted(gnutls_session_t session, ClientAuth auth);

}  // namespace voltrim::serve
