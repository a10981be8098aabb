#define PAYLOAD_TEXT "payload bytes"
