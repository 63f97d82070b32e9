// spacetimedb-client/client/protocol: the messages of the "v2.bsatn.spacetimedb" subprotocol.
//
// Client messages write themselves (tag, then fields); server messages are decoded from a payload
// that `DecompressMessage` takes out of a frame (one compression byte: 0 none, 1 Brotli, 2 gzip).
// Decoded messages own their records and strings; every byte array in them (row data, return and
// error values) is a view into the payload, which the caller keeps alive while it uses them.
// Decoding never trusts a count: room is reserved only for what the remaining bytes can hold, and
// a decompressed payload larger than `MaxDecompressedBytes` is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "spacetimedb-client/bsatn/bsatn.h"
#include "spacetimedb-client/types/types.h"

namespace spacetimedb::protocol {

using bsatn::Bytes;
using korrin::Error;
using korrin::Result;

// ---- Framing ------------------------------------------------------------------------------------

// The byte that opens every server frame.
enum class Compression : std::uint8_t { None = 0, Brotli = 1, Gzip = 2 };

// Largest payload a compressed frame may expand to (128 MiB), almost four times the 33 MiB frame
// limit; a larger one fails with "protocol: decompressed message exceeds 134217728 bytes".
inline constexpr std::size_t MaxDecompressedBytes = 128u << 20;

// The payload of one frame: a view into the frame (uncompressed) or a buffer of its own.
// Moving keeps the view valid; copying is not offered.
class Payload {
 public:
  Payload() = default;
  Payload(Payload&&) = default;
  Payload& operator=(Payload&&) = default;
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;

  // A payload that views `b` (owned by the caller).
  static Payload View(Bytes b);
  // A payload that owns `size` bytes at `data`, a block from malloc.
  static Payload Own(std::uint8_t* data, std::size_t size);

  // The payload bytes.
  Bytes Data() const { return view_; }
  // True when the payload is a view into the frame.
  bool IsView() const { return owned_ == nullptr && !view_.empty(); }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  // malloc'd so that growing a large payload can remap pages instead of copying them.
  std::unique_ptr<std::uint8_t, Free> owned_;
  Bytes view_;
};

// ---- Client messages ----------------------------------------------------------------------------

// Tag 0: subscribe to a set of queries.
struct Subscribe : bsatn::Serializable {
  std::uint32_t RequestID = 0;
  std::uint32_t QuerySetID = 0;
  std::vector<std::string> QueryStrings;
  void WriteBsatn(bsatn::Writer& w) const override;
};

// Flags of an unsubscription (one byte).
enum class UnsubscribeFlags : std::uint8_t { Default = 0 };

// Tag 1: end a query set's subscription.
struct Unsubscribe : bsatn::Serializable {
  std::uint32_t RequestID = 0;
  std::uint32_t QuerySetID = 0;
  UnsubscribeFlags Flags = UnsubscribeFlags::Default;
  void WriteBsatn(bsatn::Writer& w) const override;
};

// Tag 2: one query answered once.
struct OneOffQuery : bsatn::Serializable {
  std::uint32_t RequestID = 0;
  std::string QueryString;
  void WriteBsatn(bsatn::Writer& w) const override;
};

// Tag 3: call a reducer with its encoded argument record.
struct CallReducer : bsatn::Serializable {
  std::uint32_t RequestID = 0;
  std::uint8_t Flags = 0;
  std::string Reducer;
  Bytes Args;  // viewed, not owned
  void WriteBsatn(bsatn::Writer& w) const override;
};

// Tag 4: call a procedure with its encoded argument record.
struct CallProcedure : bsatn::Serializable {
  std::uint32_t RequestID = 0;
  std::uint8_t Flags = 0;
  std::string Procedure;
  Bytes Args;  // viewed, not owned
  void WriteBsatn(bsatn::Writer& w) const override;
};

// ---- Row lists ----------------------------------------------------------------------------------

// Every row has the same size (bytes).
struct FixedSizeHint {
  std::uint16_t RowSize = 0;
};
// Start offsets of the rows within the data (bytes).
struct RowOffsetsHint {
  std::vector<std::uint64_t> Offsets;
};
// How packed rows are split: tag 0 fixed size, tag 1 offsets.
using RowSizeHint = std::variant<FixedSizeHint, RowOffsetsHint>;

// Rows packed into one byte array.
struct BsatnRowList {
  RowSizeHint SizeHint;
  Bytes RowsData;  // view into the payload

  // The rows, each a view of its bytes, in order; rows that do not fit the data are left out.
  std::vector<Bytes> Rows() const;
  // The number of rows the hint announces (offsets count even when `Rows` skips them).
  std::size_t Len() const;
};

// The rows of one table.
struct SingleTableRows {
  std::string TableName;
  BsatnRowList Rows;
};
// The rows of several tables.
struct QueryRows {
  std::vector<SingleTableRows> Tables;
};

// Rows that change stored state: inserts, then deletes.
struct PersistentTableRows {
  BsatnRowList Inserts;
  BsatnRowList Deletes;
};
// Rows of an event table, never stored.
struct EventTableRows {
  BsatnRowList Events;
};
// Tag 0 persistent, tag 1 event.
using TableUpdateRows = std::variant<PersistentTableRows, EventTableRows>;

// The changes of one table.
struct TableUpdate {
  std::string TableName;
  std::vector<TableUpdateRows> Rows;
};
// The changes that one query set sees.
struct QuerySetUpdate {
  std::uint32_t QuerySetID = 0;
  std::vector<TableUpdate> Tables;
};

// ---- Server messages ----------------------------------------------------------------------------

// Tag 0: who this connection is; arrives first.
struct InitialConnection {
  types::Identity Identity;
  types::ConnectionId ConnectionID;
  std::string Token;
};
// Tag 1: a subscription's initial rows.
struct SubscribeApplied {
  std::uint32_t RequestID = 0;
  std::uint32_t QuerySetID = 0;
  QueryRows Rows;
};
// Tag 2: a subscription ended, with the rows it leaves (maybe absent).
struct UnsubscribeApplied {
  std::uint32_t RequestID = 0;
  std::uint32_t QuerySetID = 0;
  std::optional<QueryRows> Rows;
};
// Tag 3: a subscription was refused or failed.
struct SubscriptionError {
  std::optional<std::uint32_t> RequestID;
  std::uint32_t QuerySetID = 0;
  std::string Error;
};
// Tag 4: committed changes, per query set.
struct TransactionUpdate {
  std::vector<QuerySetUpdate> QuerySets;
};
// Tag 5: answer to a one-off query; exactly one of `Rows` and `Error` is set.
struct OneOffQueryResult {
  std::uint32_t RequestID = 0;
  std::optional<QueryRows> Rows;
  std::optional<std::string> Error;
};

// Reducer outcomes: tag 0 ok with a return value and changes, 1 ok without, 2 error value,
// 3 internal error.
struct ReducerOk {
  Bytes RetValue;
  std::vector<QuerySetUpdate> TransactionUpdate;
};
struct ReducerOkEmpty {};
struct ReducerErr {
  Bytes Value;
};
struct ReducerInternalError {
  std::string Message;
};
using ReducerOutcome = std::variant<ReducerOk, ReducerOkEmpty, ReducerErr, ReducerInternalError>;

// Tag 6: the outcome of a reducer call.
struct ReducerResult {
  std::uint32_t RequestID = 0;
  types::Timestamp Timestamp;
  ReducerOutcome Outcome;
};

// Procedure status: tag 0 returned value, tag 1 internal error.
struct ProcedureReturned {
  Bytes Value;
};
struct ProcedureInternalError {
  std::string Message;
};
using ProcedureStatus = std::variant<ProcedureReturned, ProcedureInternalError>;

// Tag 7: the answer of a procedure call; the request id comes last on the wire.
struct ProcedureResult {
  ProcedureStatus Status;
  types::Timestamp Timestamp;
  types::TimeDuration TotalHostExecutionDuration;
  std::uint32_t RequestID = 0;
};

// One server message; the variant index is its tag.
using ServerMessage = std::variant<InitialConnection, SubscribeApplied, UnsubscribeApplied, SubscriptionError,
                                   TransactionUpdate, OneOffQueryResult, ReducerResult, ProcedureResult>;

// ---- Functions ----------------------------------------------------------------------------------

// The payload of a server frame. Errors: "protocol: empty message", "protocol: unknown compression
// tag: %d", "protocol: gzip init: ...", "protocol: gzip: ...", "protocol: brotli: ...", and the size
// bound above. A truncated stream fails; gzip members that follow each other decode as one payload.
Result<Payload> DecompressMessage(Bytes frame);
// As above, asking `stop` between steps of at most a few MiB of output; when it answers true the
// work ends with "protocol: decompression stopped". Lets a caller bound the time a bomb costs.
Result<Payload> DecompressMessage(Bytes frame, const std::function<bool()>& stop);

// One server message from the reader's position; the first error aborts the whole message.
Result<ServerMessage> ReadServerMessage(bsatn::Reader& r);
// One packed row list.
Result<BsatnRowList> ReadBsatnRowList(bsatn::Reader& r);

// Encodes a server message; the inverse of `ReadServerMessage`, for test peers and stand-ins.
void WriteServerMessage(bsatn::Writer& w, const ServerMessage& m);
// Encodes a row list.
void WriteBsatnRowList(bsatn::Writer& w, const BsatnRowList& l);

}  // namespace spacetimedb::protocol
