// MQTT over TLS to a broker: the client's TLS context, which verifies the broker's certificate
// against the system's CA store, or the file SSL_CERT_FILE names, as OpenSSL's own tools do,
// and checks that it is the certificate of the broker's name as the player gave it. The relay
// reaches each of a broker's addresses by number, so the name is not libmosquitto's to check:
// this context checks it and sends it (SNI) instead.
#pragma once

#include <string>

struct mosquitto;

// What one link's TLS needs to remember: the broker's name and how its last handshake failed.
// It must outlive the client it is given to (the client holds a pointer to it).
struct BrokerTls {
  std::string host;     // the name or address the certificate must be for
  int verifyError = 0;  // OpenSSL's X509_V_ERR_* of the last certificate refused; 0 if none
};

// Has the client speak TLS to `tls.host`; false when the system cannot make a TLS context
// (or, in the page, which has the browser's TLS over its WebSocket, always).
bool UseBrokerTls(mosquitto* client, BrokerTls& tls);

// Whether the client's TLS handshake is under way: the socket carries TLS records, not MQTT.
bool BrokerTlsHandshaking(mosquitto* client);

// The certificate's fault as a player can read it, in Spanish, for a box.
std::string BrokerCertificateText(const BrokerTls& tls);
