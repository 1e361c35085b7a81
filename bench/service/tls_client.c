/* The benchmarks' client, the same for sealhost and for the peer server beside
 * it: sends one request (the bytes of a file, mapped, never copied) COUNT
 * times, each on a new TCP and TLS connection (TLS 1.2 or 1.3, the server
 * certificate verified against CA_FILE and 127.0.0.1, no session reuse),
 * reads each answer to the end of the connection and checks that it starts
 * with "HTTP/1.1 200 OK" (and holds EXPECT, when given).
 * Prints the seconds of the timed requests, "seconds <s>", on stdout; any
 * failure is printed on stderr and exits with 1. --tls pins the version
 * (otherwise the client offers both and the server picks).
 *
 *   tls_client [--tls 1.2|1.3] PORT CA_FILE REQUEST_FILE COUNT [EXPECT]
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int Fail(const char* what) {
  fprintf(stderr, "tls_client: %s\n", what);
  ERR_print_errors_fp(stderr);
  exit(1);
}

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* One request on a new connection; 0 when the answer is as expected. */
static int OneRequest(SSL_CTX* ctx, int port, const unsigned char* request, size_t size, const char* expect) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) Fail("socket");
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) Fail("connect");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  SSL* ssl = SSL_new(ctx);
  if (!ssl) Fail("SSL_new");
  SSL_set_fd(ssl, fd);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (X509_VERIFY_PARAM_set1_ip_asc(param, "127.0.0.1") != 1) Fail("verify address");
  if (SSL_connect(ssl) != 1) Fail("handshake");
  if (SSL_get_verify_result(ssl) != X509_V_OK) Fail("certificate not verified");

  size_t sent = 0;
  while (sent < size) {
    size_t written = 0;
    if (SSL_write_ex(ssl, request + sent, size - sent, &written) != 1) Fail("write");
    sent += written;
  }

  /* The answer: its start kept for the checks, the rest read and dropped. */
  static char head[65536];
  size_t kept = 0;
  char buffer[65536];
  int found = expect == NULL;
  for (;;) {
    size_t got = 0;
    if (SSL_read_ex(ssl, buffer, sizeof buffer, &got) != 1) break;
    if (kept < sizeof head - 1) {
      size_t take = got < sizeof head - 1 - kept ? got : sizeof head - 1 - kept;
      memcpy(head + kept, buffer, take);
      kept += take;
      head[kept] = '\0';
      if (!found && strstr(head, expect)) found = 1;
    }
  }
  ERR_clear_error();
  SSL_free(ssl);
  close(fd);
  if (kept < 15 || memcmp(head, "HTTP/1.1 200 OK", 15) != 0) {
    fprintf(stderr, "tls_client: unexpected answer: %.200s\n", kept ? head : "(none)");
    return 1;
  }
  if (!found) {
    fprintf(stderr, "tls_client: answer without \"%s\": %.200s\n", expect, head);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  int version = 0; /* 0: both */
  if (argc > 2 && strcmp(argv[1], "--tls") == 0) {
    if (strcmp(argv[2], "1.2") == 0) {
      version = TLS1_2_VERSION;
    } else if (strcmp(argv[2], "1.3") == 0) {
      version = TLS1_3_VERSION;
    } else {
      fprintf(stderr, "tls_client: --tls takes 1.2 or 1.3\n");
      return 2;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc < 5 || argc > 6) {
    fprintf(stderr, "usage: tls_client [--tls 1.2|1.3] PORT CA_FILE REQUEST_FILE COUNT [EXPECT]\n");
    return 2;
  }
  const int port = atoi(argv[1]);
  const long count = atol(argv[4]);
  const char* expect = argc == 6 ? argv[5] : NULL;

  int file = open(argv[3], O_RDONLY);
  if (file < 0) Fail("request file");
  struct stat status;
  if (fstat(file, &status) != 0 || status.st_size == 0) Fail("request file is empty");
  const size_t size = (size_t)status.st_size;
  const unsigned char* request = mmap(NULL, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
  if (request == MAP_FAILED) Fail("mmap");
  close(file);

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) Fail("SSL_CTX_new");
  SSL_CTX_set_min_proto_version(ctx, version ? version : TLS1_2_VERSION);
  if (version) SSL_CTX_set_max_proto_version(ctx, version);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
  if (SSL_CTX_load_verify_locations(ctx, argv[2], NULL) != 1) Fail("CA file");

  const double begin = Now();
  for (long i = 0; i < count; ++i) {
    if (OneRequest(ctx, port, request, size, expect) != 0) return 1;
  }
  printf("seconds %.6f\n", Now() - begin);
  SSL_CTX_free(ctx);
  munmap((void*)request, size);
  return 0;
}
