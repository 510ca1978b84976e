#include "net/broker_tls.h"

#ifdef __EMSCRIPTEN__

bool UseBrokerTls(mosquitto*, BrokerTls&) { return false; }
bool BrokerTlsHandshaking(mosquitto*) { return false; }
std::string BrokerCertificateText(const BrokerTls&) { return {}; }

#else

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

bool IsAddress(const std::string& host) {
  in6_addr v6{};
  in_addr v4{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 || inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

BrokerTls* TlsOf(const SSL* ssl) {
  return static_cast<BrokerTls*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
}

// Notes why a certificate is refused, for the box; OpenSSL's verdict stands.
int NoteVerdict(int ok, X509_STORE_CTX* store) {
  if (ok == 0) {
    const auto* ssl = static_cast<const SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (ssl != nullptr && TlsOf(ssl) != nullptr) {
      TlsOf(ssl)->verifyError = X509_STORE_CTX_get_error(store);
    }
  }
  return ok;
}

// As each handshake starts, the name the broker was given by replaces the number libmosquitto
// connected to, so that a broker serving several names shows the right certificate; an
// address sends no name at all, as TLS wants.
void NameTheBroker(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
  BrokerTls* tls = TlsOf(ssl);
  if (tls == nullptr) return;
  auto* mutableSsl = const_cast<SSL*>(ssl);
  char* name = IsAddress(tls->host) ? nullptr : const_cast<char*>(tls->host.c_str());
  SSL_set_tlsext_host_name(mutableSsl, name);
  // The client's connect may hand over a blocking socket, and a broker that takes the
  // connection and never answers the handshake would hold the program there: the handshake
  // goes on in the caller's loop instead, as every read and write does.
  const int fd = SSL_get_fd(ssl);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

bool UseBrokerTls(mosquitto* client, BrokerTls& tls) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return false;
  bool good = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
              SSL_CTX_set_default_verify_paths(context) == 1;
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  good = good && (IsAddress(tls.host) ? X509_VERIFY_PARAM_set1_ip_asc(param, tls.host.c_str())
                                      : X509_VERIFY_PARAM_set1_host(param, tls.host.c_str(), 0)) == 1;
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, NoteVerdict);
  SSL_CTX_set_info_callback(context, NameTheBroker);
  SSL_CTX_set_app_data(context, &tls);
  SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION);
  tls.verifyError = 0;
  // The client takes a reference of its own, and applies none of its defaults over ours.
  good = good && mosquitto_void_option(client, MOSQ_OPT_SSL_CTX, context) == MOSQ_ERR_SUCCESS &&
         mosquitto_int_option(client, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0) == MOSQ_ERR_SUCCESS;
  SSL_CTX_free(context);
  return good;
}

bool BrokerTlsHandshaking(mosquitto* client) {
  const auto* ssl = static_cast<const SSL*>(mosquitto_ssl_get(client));
  return ssl != nullptr && SSL_is_init_finished(ssl) == 0;
}

std::string BrokerCertificateText(const BrokerTls& tls) {
  switch (tls.verifyError) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "su certificado es de otro servidor.";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "su certificado ha caducado.";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "su certificado aun no es valido (mire la hora del sistema).";
    default:
      return "su certificado no lo firma ninguna autoridad de confianza.";
  }
}

#endif
