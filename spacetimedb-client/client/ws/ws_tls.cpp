// The secure (wss://) dial and the stream machinery instantiated for a TLS stream over TCP: its
// connected operations, its read and its opening handshake. One file, so Beast's TLS stream is parsed
// once: as four files it took about twice the processor time.
#include <openssl/ssl.h>

#include "spacetimedb-client/client/ws/stream_tls.h"

namespace spacetimedb::ws::internal {

namespace {

// Server name indication, then certificate and host-name checks during the handshake.
Result<beast::error_code> secure(connection<TlsWs>& conn, const Url& url) {
  auto& ws = conn.Stream();
  if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), url.host.c_str())) {
    return Fail(Error("tls: cannot set server name"));
  }
  ws.next_layer().set_verify_mode(ssl::verify_peer);
  ws.next_layer().set_verify_callback(ssl::host_name_verification(url.host));
  return step(conn,
              [&](auto handler) { ws.next_layer().async_handshake(ssl::stream_base::client, handler); });
}

}  // namespace

Result<std::unique_ptr<Connection>> DialTls(const korrin::Context::Ptr& ctx, const Url& url,
                                            const std::string& protocol, const std::string& token,
                                            const Settings& settings) {
  // The TLS context must outlive the stream: it lives in a static per-trust-file cache would be
  // global state, so each connection keeps its own.
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  tls->set_default_verify_paths(ec);
  if (!settings.ExtraCaFile.empty()) {
    tls->load_verify_file(settings.ExtraCaFile, ec);
    if (ec) return Fail(dialFailed(korrin::Errorf("tls: load {:?}: {}", settings.ExtraCaFile, ec.message())));
  }
  auto conn = std::make_unique<connection<TlsWs>>(settings, *tls);
  auto result = dial<TlsWs>(ctx, url, protocol, token, settings, std::move(conn),
                            [&url](connection<TlsWs>& c) { return secure(c, url); });
  if (!result) return result;
  struct Holder final : Connection {
    std::shared_ptr<ssl::context> tls;
    std::unique_ptr<Connection> inner;
    Status Close() override { return inner->Close(); }
    Status CloseWithin(std::chrono::milliseconds limit) override { return inner->CloseWithin(limit); }
    Result<std::vector<std::uint8_t>> Recv(const korrin::Context::Ptr& c) override { return inner->Recv(c); }
    Status Send(const korrin::Context::Ptr& c, bsatn::Bytes d) override { return inner->Send(c, d); }
    ~Holder() override { inner.reset(); }
  };
  auto holder = std::make_unique<Holder>();
  holder->tls = tls;
  holder->inner = std::move(*result);
  return std::unique_ptr<Connection>(std::move(holder));
}

// The connected operations, the read and the opening handshake, compiled here for every file that
// sees the `extern template` declarations of stream_tls.h.
template class connection<TlsWs>;
template void startRead<TlsWs>(TlsWs&, beast::flat_buffer&, std::shared_ptr<Completion>);
template void startHandshake<TlsWs>(TlsWs&, websocket::response_type&, const std::string&, const std::string&,
                                    std::function<void(beast::error_code)>);

}  // namespace spacetimedb::ws::internal
