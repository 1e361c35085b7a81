// The holding write BIO of a connection over a socket pair: small writes
// wait for the push, bytes keep their order whatever the sizes, a large
// write sends what is held before itself, and a socket that takes no more
// keeps the rest held until it does.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/ossl_ssl_ptr.h"
#include "service/held_writes.h"

namespace {

class HeldWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0);
    // Room for everything the BIO may hold, so a push is not cut short by
    // the socket unless a test fills it on purpose.
    const int room = 4 * static_cast<int>(kHeldWriteLimit);
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(fds_[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    context_.reset(SSL_CTX_new(TLS_server_method()));
    ASSERT_TRUE(context_);
    ssl_.reset(SSL_new(context_.get()));
    ASSERT_TRUE(ssl_);
    ASSERT_TRUE(AttachHoldingSocket(ssl_.get(), fds_[0]));
    ASSERT_EQ(SSL_get_fd(ssl_.get()), fds_[0]);
  }
  void TearDown() override {
    ssl_.reset();
    close(fds_[0]);
    close(fds_[1]);
  }

  // What the TLS layer does: a write to its write BIO; the bytes it took.
  size_t Write(const std::string& bytes) {
    size_t written = 0;
    if (BIO_write_ex(SSL_get_wbio(ssl_.get()), bytes.data(), bytes.size(), &written) != 1) return 0;
    return written;
  }
  // Everything the peer can read now.
  std::string PeerReads() {
    std::string all;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) all.append(buffer, static_cast<size_t>(got));
    return all;
  }

  int fds_[2] = {-1, -1};
  ossl::SslCtxPtr context_;
  ossl::SslPtr ssl_;
};

TEST_F(HeldWrites, SmallWritesLeaveTogetherAtThePushInTheirOrder) {
  EXPECT_EQ(Write("first "), 6u);
  EXPECT_EQ(Write("second "), 7u);
  EXPECT_EQ(BIO_flush(SSL_get_wbio(ssl_.get())), 1);
  EXPECT_EQ(PeerReads(), "");
  EXPECT_EQ(BIO_wpending(SSL_get_wbio(ssl_.get())), 13);
  EXPECT_EQ(PushHeldWrites(ssl_.get()), HeldPush::kDone);
  EXPECT_EQ(PeerReads(), "first second ");
  EXPECT_EQ(PushHeldWrites(ssl_.get()), HeldPush::kDone);
  EXPECT_EQ(PeerReads(), "");
}

TEST_F(HeldWrites, WhatIsHeldGoesBeforeALargeWriteAndBeyondTheLimit) {
  const std::string large(kHeldWritePassThrough, 'L');
  Write("head ");
  EXPECT_EQ(Write(large), large.size());
  EXPECT_TRUE(PeerReads() == "head " + large);  // sent at once, without a push

  // Small writes up to the limit are held; the one beyond it sends them first.
  const std::string piece(kHeldWritePassThrough - 1, 'p');
  std::string expected;
  while (expected.size() + piece.size() <= kHeldWriteLimit) {
    Write(piece);
    expected += piece;
  }
  EXPECT_EQ(PeerReads(), "");
  const std::string tail(kHeldWriteLimit - expected.size() + 1, 't');  // one byte too many to hold
  ASSERT_LT(tail.size(), kHeldWritePassThrough);
  Write(tail);
  const std::string first = PeerReads();
  EXPECT_TRUE(first == expected) << first.size() << " bytes, not the " << expected.size() << " held";
  EXPECT_EQ(PushHeldWrites(ssl_.get()), HeldPush::kDone);
  const std::string last = PeerReads();
  EXPECT_TRUE(last == tail) << last.size() << " bytes";
}

TEST_F(HeldWrites, ASocketThatTakesNoMoreKeepsTheRestHeldInOrder) {
  // Fill the socket until it refuses, through large writes.
  const std::string block(kHeldWritePassThrough * 4, 'b');
  std::string sent;
  for (int i = 0; i < 10000; ++i) {
    const size_t took = Write(block);
    if (took == 0) break;
    sent += block.substr(0, took);
  }
  ASSERT_TRUE(BIO_should_retry(SSL_get_wbio(ssl_.get())));
  EXPECT_EQ(Write("held"), 4u);
  EXPECT_EQ(PushHeldWrites(ssl_.get()), HeldPush::kAgain);
  std::string received = PeerReads();
  EXPECT_EQ(PushHeldWrites(ssl_.get()), HeldPush::kDone);
  received += PeerReads();
  EXPECT_TRUE(received == sent + "held") << received.size() << " of " << sent.size() + 4 << " bytes";
}

TEST_F(HeldWrites, APeerThatIsGoneFailsThePush) {
  std::signal(SIGPIPE, SIG_IGN);  // as the service does
  Write("lost");
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(PushHeldWrites(ssl_.get()), HeldPush::kFailed);
}

TEST(HeldWritesOther, AnObjectWithoutTheHoldingBioHasNothingToPush) {
  ossl::SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  ossl::SslPtr ssl(SSL_new(context.get()));
  EXPECT_EQ(PushHeldWrites(ssl.get()), HeldPush::kDone);
  EXPECT_EQ(PushHeldWrites(nullptr), HeldPush::kDone);
}

}  // namespace
