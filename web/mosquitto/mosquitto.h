// The page edition's MQTT client: the calls of libmosquitto that the relay (net/relay.cpp) and its
// tests make, declared as they use them, carried out by web/mqtt_client.cpp over one socket (on
// the page, Emscripten's, which is a WebSocket to the broker). MQTT 3.1.1 only: CONNECT with a
// will, SUBSCRIBE, UNSUBSCRIBE, PUBLISH at QoS 0 and 1, PINGREQ and DISCONNECT, and strict on
// what the broker sends.
#pragma once

struct mosquitto;

struct mosquitto_message {
  int mid;
  char* topic;
  void* payload;
  int payloadlen;
  int qos;
  bool retain;
};

enum {
  MOSQ_ERR_SUCCESS = 0,
  MOSQ_ERR_NOMEM = 1,
  MOSQ_ERR_PROTOCOL = 2,
  MOSQ_ERR_INVAL = 3,
  MOSQ_ERR_NO_CONN = 4,
  MOSQ_ERR_CONN_REFUSED = 5,
  MOSQ_ERR_CONN_LOST = 7,
  MOSQ_ERR_TLS = 8,  // never from this client: the page has the browser's TLS
  MOSQ_ERR_PAYLOAD_SIZE = 9,
  MOSQ_ERR_ERRNO = 14,
  MOSQ_ERR_MALFORMED_PACKET = 19,
};

enum mosq_opt_t { MOSQ_OPT_PROTOCOL_VERSION = 1, MOSQ_OPT_TCP_NODELAY = 11 };
inline constexpr int MQTT_PROTOCOL_V311 = 4;

int mosquitto_lib_init();
mosquitto* mosquitto_new(const char* id, bool cleanSession, void* data);
void mosquitto_destroy(mosquitto* client);
int mosquitto_int_option(mosquitto* client, mosq_opt_t option, int value);
void mosquitto_connect_with_flags_callback_set(mosquitto* client,
                                               void (*onConnect)(mosquitto*, void*, int, int));
void mosquitto_message_callback_set(mosquitto* client,
                                    void (*onMessage)(mosquitto*, void*,
                                                      const mosquitto_message*));
void mosquitto_subscribe_callback_set(mosquitto* client,
                                      void (*onSubscribe)(mosquitto*, void*, int, int,
                                                          const int*));
int mosquitto_will_set(mosquitto* client, const char* topic, int payloadlen, const void* payload,
                       int qos, bool retain);
int mosquitto_connect_async(mosquitto* client, const char* host, int port, int keepalive);
int mosquitto_connect(mosquitto* client, const char* host, int port, int keepalive);
int mosquitto_reconnect_async(mosquitto* client);
int mosquitto_disconnect(mosquitto* client);
int mosquitto_socket(mosquitto* client);
bool mosquitto_want_write(mosquitto* client);
int mosquitto_loop_read(mosquitto* client, int maxPackets);
int mosquitto_loop_write(mosquitto* client, int maxPackets);
int mosquitto_loop_misc(mosquitto* client);
int mosquitto_loop(mosquitto* client, int timeoutMs, int maxPackets);
int mosquitto_publish(mosquitto* client, int* mid, const char* topic, int payloadlen,
                      const void* payload, int qos, bool retain);
int mosquitto_subscribe(mosquitto* client, int* mid, const char* pattern, int qos);
int mosquitto_unsubscribe(mosquitto* client, int* mid, const char* pattern);
