// The source of the extended interface: URLs with host names, [IPv6] and
// user info, redirects, an open that costs one GET whose body bytes serve the
// first reads, sources read in order where the server gives neither a length
// nor ranges, and downloads with progress that replace their target only when
// complete. Built on the classic HTTP source: what a read of a block does on
// the wire stays the same, so both kinds of source behave alike once open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/chunked_decoder.h"
#include "http/web_url.h"
#include "source/http_source.h"
#include "source/web_options.h"

namespace ql::source {

class WebSource : public HttpSource {
 public:
  WebSource();

  // The slot of the classic open: the extended open with every default.
  int Open(const WideChar* url, const QL_OpenParams* params) override;
  int Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) override;

  // 1, or 0 with the cause as the thread value (left as the caller had it
  // when the URL does not parse).
  int OpenEx(const WideChar* url, const QL_OpenParams* params, const WebOptions& options);
  // 1 or 0, the cause as the thread value.
  int DownloadEx(const QL_OpenParams* params, const WideChar* url, const WideChar* fileName, const WebOptions& options,
                 QL_ProgressFunction progress, void* context);

 protected:
  int ConnectSocket() override;
  bool PollStop() override;

 private:
  // Makes url the one every later request goes to. False for a scheme the
  // source cannot speak yet (https).
  bool UseUrl(const http::WebUrl& url);
  int OpenWithGet(int& redirects);
  int OpenByHead(int& redirects);
  // The 3xx in response followed: 0, or the code that ends the open.
  int FollowRedirect(int& redirects);
  int TakeOpeningAnswer();
  int TakePartialOpeningAnswer();
  // Ends a failed open: lastError and the thread value are code.
  int FailOpen(int code);
  // Reads a source without a length from where its connection stands.
  int ReadInOrder(char* buffer, std::uint32_t length, std::uint32_t* count);
  int StartInOrderBody();
  // Frames the body about to be read in order: chunked or up to the close.
  void FrameInOrderBody();
  // As ReceiveBody, for a chunked body: the data bytes only, decoded where
  // they were received; a body cut before its last chunk fails with -8.
  int ReceiveChunkedBody(char* buffer, std::uint32_t length, std::uint32_t* count);

  WebOptions options;
  http::WebUrl current;
  // The resource's first bytes, as the opening answer carried them.
  std::string kept;
  // A source without a length has met the end of its body.
  bool bodyEnded = false;
  // The decoder of a chunked body read in order, or null.
  std::unique_ptr<http::ChunkedDecoder> chunks;

  // During a download: whom to tell, and how far it has come.
  QL_ProgressFunction progress = nullptr;
  void* progressContext = nullptr;
  std::int64_t progressDone = 0;
  std::int64_t progressTotal = -1;
};

}  // namespace ql::source
