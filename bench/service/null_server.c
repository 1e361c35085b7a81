/* A server that does no work, the client bound of the body benchmarks: it
 * listens with TLS (1.2 and 1.3, the given certificate and password-protected
 * key) on 127.0.0.1:PORT, serves one connection at a time as sealhost does,
 * reads each request's head and its Content-Length bytes of body and drops
 * them, and answers "200 OK" with the bytes of ANSWER_FILE, read into memory
 * once at the start, then closes. Runs until it is killed.
 *
 *   null_server PORT CERT_FILE KEY_FILE KEY_PASSWORD ANSWER_FILE
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static void Fail(const char* what) {
  fprintf(stderr, "null_server: %s\n", what);
  ERR_print_errors_fp(stderr);
  exit(1);
}

static unsigned char* ReadFile(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) Fail("answer file");
  if (fseek(f, 0, SEEK_END) != 0) Fail("answer file");
  const long length = ftell(f);
  if (length < 0 || fseek(f, 0, SEEK_SET) != 0) Fail("answer file");
  unsigned char* data = malloc((size_t)length + 1);
  if (!data || fread(data, 1, (size_t)length, f) != (size_t)length) Fail("answer file");
  fclose(f);
  *size = (size_t)length;
  return data;
}

/* Reads the head and the body it announces; 0 when the whole request came. */
static int DropRequest(SSL* ssl) {
  static char buffer[1 << 16];
  char head[16384];
  size_t kept = 0;
  long long body = -1; /* bytes of body still to come, once the head is read */
  for (;;) {
    size_t got = 0;
    if (SSL_read_ex(ssl, buffer, sizeof buffer, &got) != 1) return -1;
    if (body < 0) {
      const size_t take = got < sizeof head - 1 - kept ? got : sizeof head - 1 - kept;
      memcpy(head + kept, buffer, take);
      kept += take;
      head[kept] = '\0';
      char* end = strstr(head, "\r\n\r\n");
      if (!end) {
        if (kept == sizeof head - 1) return -1;
        continue;
      }
      const char* length = strstr(head, "Content-Length:");
      body = length && length < end ? atoll(length + 15) : 0;
      /* What came after the head in this read belongs to the body. */
      const size_t headSize = (size_t)(end + 4 - head);
      const size_t before = kept - take; /* head bytes kept by earlier reads */
      body -= (long long)(got - (headSize - before));
    } else {
      body -= (long long)got;
    }
    if (body <= 0) return 0;
  }
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: null_server PORT CERT_FILE KEY_FILE KEY_PASSWORD ANSWER_FILE\n");
    return 2;
  }
  size_t answerSize = 0;
  unsigned char* answerBody = ReadFile(argv[5], &answerSize);
  char headText[256];
  const int headSize = snprintf(headText, sizeof headText,
                                "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: %zu\r\n\r\n", answerSize);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) Fail("SSL_CTX_new");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_default_passwd_cb_userdata(ctx, argv[4]);
  if (SSL_CTX_use_certificate_chain_file(ctx, argv[2]) != 1) Fail("certificate");
  if (SSL_CTX_use_PrivateKey_file(ctx, argv[3], SSL_FILETYPE_PEM) != 1) Fail("key");

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)atoi(argv[1]));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 16) != 0) Fail("listen");

  for (;;) {
    const int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1 && DropRequest(ssl) == 0) {
      size_t written = 0;
      if (SSL_write_ex(ssl, headText, (size_t)headSize, &written) == 1) {
        size_t sent = 0;
        while (sent < answerSize && SSL_write_ex(ssl, answerBody + sent, answerSize - sent, &written) == 1) {
          sent += written;
        }
      }
      SSL_shutdown(ssl);
    }
    ERR_clear_error();
    SSL_free(ssl);
    close(fd);
  }
}
