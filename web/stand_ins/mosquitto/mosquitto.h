// The page edition's MQTT client: the calls of libmosquitto that the relay (net/relay.cpp) and its
// tests make, with libmosquitto's signatures, result codes and meaning, carried out by
// web/mqtt_client.cpp over one socket (on the page, Emscripten's, which is a WebSocket to the
// broker). MQTT 3.1.1 and 5: CONNECT with a will and, in 5, properties of its own and of the will;
// SUBSCRIBE with options, UNSUBSCRIBE, PUBLISH at QoS 0 and 1 with properties, PINGREQ and
// DISCONNECT with a reason code; strict on what the broker sends, and never more of a packet in
// memory than the largest it may send us. MQTT's own names are in mqtt_protocol.h beside it.
#pragma once

#include <cstddef>
#include <cstdint>

struct mosquitto;
struct mqtt5__property;
using mosquitto_property = mqtt5__property;

struct mosquitto_message {
  int mid;
  char* topic;
  void* payload;
  int payloadlen;
  int qos;
  bool retain;
};

enum mosq_err_t {
  MOSQ_ERR_CONN_PENDING = -1,
  MOSQ_ERR_SUCCESS = 0,
  MOSQ_ERR_NOMEM = 1,
  MOSQ_ERR_PROTOCOL = 2,
  MOSQ_ERR_INVAL = 3,
  MOSQ_ERR_NO_CONN = 4,
  MOSQ_ERR_CONN_REFUSED = 5,
  MOSQ_ERR_NOT_FOUND = 6,
  MOSQ_ERR_CONN_LOST = 7,
  MOSQ_ERR_TLS = 8,  // never from this client: the page has the browser's TLS
  MOSQ_ERR_PAYLOAD_SIZE = 9,
  MOSQ_ERR_NOT_SUPPORTED = 10,
  MOSQ_ERR_UNKNOWN = 13,
  MOSQ_ERR_ERRNO = 14,
  MOSQ_ERR_MALFORMED_UTF8 = 18,
  MOSQ_ERR_KEEPALIVE = 19,
  MOSQ_ERR_MALFORMED_PACKET = 21,
  MOSQ_ERR_DUPLICATE_PROPERTY = 22,
  MOSQ_ERR_QOS_NOT_SUPPORTED = 24,
  MOSQ_ERR_OVERSIZE_PACKET = 25,
};

enum mosq_opt_t {
  MOSQ_OPT_PROTOCOL_VERSION = 1,
  MOSQ_OPT_RECEIVE_MAXIMUM = 4,
  MOSQ_OPT_SEND_MAXIMUM = 5,
  MOSQ_OPT_TCP_NODELAY = 11,
};
inline constexpr int MQTT_PROTOCOL_V311 = 4;
inline constexpr int MQTT_PROTOCOL_V5 = 5;

int mosquitto_lib_init();
mosquitto* mosquitto_new(const char* id, bool cleanSession, void* data);
void mosquitto_destroy(mosquitto* client);
int mosquitto_int_option(mosquitto* client, mosq_opt_t option, int value);

void mosquitto_connect_with_flags_callback_set(mosquitto* client,
                                               void (*onConnect)(mosquitto*, void*, int, int));
void mosquitto_connect_v5_callback_set(mosquitto* client,
                                       void (*onConnect)(mosquitto*, void*, int, int,
                                                         const mosquitto_property*));
void mosquitto_disconnect_v5_callback_set(mosquitto* client,
                                          void (*onDisconnect)(mosquitto*, void*, int,
                                                               const mosquitto_property*));
void mosquitto_publish_v5_callback_set(mosquitto* client,
                                       void (*onPublish)(mosquitto*, void*, int, int,
                                                         const mosquitto_property*));
void mosquitto_message_callback_set(mosquitto* client,
                                    void (*onMessage)(mosquitto*, void*,
                                                      const mosquitto_message*));
void mosquitto_message_v5_callback_set(mosquitto* client,
                                       void (*onMessage)(mosquitto*, void*,
                                                         const mosquitto_message*,
                                                         const mosquitto_property*));
void mosquitto_subscribe_callback_set(mosquitto* client,
                                      void (*onSubscribe)(mosquitto*, void*, int, int,
                                                          const int*));
void mosquitto_subscribe_v5_callback_set(mosquitto* client,
                                         void (*onSubscribe)(mosquitto*, void*, int, int,
                                                             const int*,
                                                             const mosquitto_property*));
void mosquitto_unsubscribe_v5_callback_set(mosquitto* client,
                                           void (*onUnsubscribe)(mosquitto*, void*, int,
                                                                 const mosquitto_property*));

// A will's properties become the client's once the call succeeds; on a failure they are still
// the caller's to free.
int mosquitto_will_set(mosquitto* client, const char* topic, int payloadlen, const void* payload,
                       int qos, bool retain);
int mosquitto_will_set_v5(mosquitto* client, const char* topic, int payloadlen,
                          const void* payload, int qos, bool retain,
                          mosquitto_property* properties);

// A CONNECT's properties are copied, and said again on every reconnection until the next
// mosquitto_connect*. bind_address must be null: the client binds to nothing.
int mosquitto_connect(mosquitto* client, const char* host, int port, int keepalive);
int mosquitto_connect_bind_v5(mosquitto* client, const char* host, int port, int keepalive,
                              const char* bind_address, const mosquitto_property* properties);
int mosquitto_connect_async(mosquitto* client, const char* host, int port, int keepalive);
int mosquitto_connect_bind_async(mosquitto* client, const char* host, int port, int keepalive,
                                 const char* bind_address);
int mosquitto_reconnect_async(mosquitto* client);
int mosquitto_disconnect(mosquitto* client);
int mosquitto_disconnect_v5(mosquitto* client, int reasonCode,
                            const mosquitto_property* properties);

int mosquitto_socket(mosquitto* client);
bool mosquitto_want_write(mosquitto* client);
int mosquitto_loop_read(mosquitto* client, int maxPackets);
int mosquitto_loop_write(mosquitto* client, int maxPackets);
int mosquitto_loop_misc(mosquitto* client);
int mosquitto_loop(mosquitto* client, int timeoutMs, int maxPackets);

int mosquitto_publish(mosquitto* client, int* mid, const char* topic, int payloadlen,
                      const void* payload, int qos, bool retain);
int mosquitto_publish_v5(mosquitto* client, int* mid, const char* topic, int payloadlen,
                         const void* payload, int qos, bool retain,
                         const mosquitto_property* properties);
int mosquitto_subscribe(mosquitto* client, int* mid, const char* pattern, int qos);
int mosquitto_subscribe_v5(mosquitto* client, int* mid, const char* pattern, int qos, int options,
                           const mosquitto_property* properties);
int mosquitto_unsubscribe(mosquitto* client, int* mid, const char* pattern);
int mosquitto_unsubscribe_v5(mosquitto* client, int* mid, const char* pattern,
                             const mosquitto_property* properties);

// MQTT 5 properties: a list that the add calls grow at its end (a null list is an empty one),
// read by identifier (skipFirst: the second of that identifier, so that a read from the one found
// finds the next alike).
int mosquitto_property_add_byte(mosquitto_property** list, int identifier, std::uint8_t value);
int mosquitto_property_add_int16(mosquitto_property** list, int identifier, std::uint16_t value);
int mosquitto_property_add_int32(mosquitto_property** list, int identifier, std::uint32_t value);
int mosquitto_property_add_varint(mosquitto_property** list, int identifier, std::uint32_t value);
const mosquitto_property* mosquitto_property_read_byte(const mosquitto_property* list,
                                                       int identifier, std::uint8_t* value,
                                                       bool skipFirst);
const mosquitto_property* mosquitto_property_read_int16(const mosquitto_property* list,
                                                        int identifier, std::uint16_t* value,
                                                        bool skipFirst);
const mosquitto_property* mosquitto_property_read_int32(const mosquitto_property* list,
                                                        int identifier, std::uint32_t* value,
                                                        bool skipFirst);
const mosquitto_property* mosquitto_property_read_varint(const mosquitto_property* list,
                                                         int identifier, std::uint32_t* value,
                                                         bool skipFirst);
// The string and the binary value are copies in memory from malloc, for the caller to free.
const mosquitto_property* mosquitto_property_read_string(const mosquitto_property* list,
                                                         int identifier, char** value,
                                                         bool skipFirst);
const mosquitto_property* mosquitto_property_read_binary(const mosquitto_property* list,
                                                         int identifier, void** value,
                                                         std::uint16_t* length, bool skipFirst);
int mosquitto_property_identifier(const mosquitto_property* property);
const mosquitto_property* mosquitto_property_next(const mosquitto_property* property);
// Whether each property may go in a packet of `command` (CMD_*), once where MQTT says once.
int mosquitto_property_check_all(int command, const mosquitto_property* properties);
void mosquitto_property_free_all(mosquitto_property** list);
