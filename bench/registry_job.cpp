// QL_Open of a URL that is not open yet, while 1, 100 or 1,000 other
// sources (the same file under distinct query strings) are open: the cost
// the registry's URL lookup adds as the table grows.
#include <vector>

#include "jobs.h"
#include "quillon_client.h"

namespace bench {
namespace {

// The sources kept open around the timed opens; grown and shrunk between
// rounds to the size the next variant needs.
class OpenSet {
 public:
  explicit OpenSet(const Context& ctx) : ctx_(ctx) {}
  ~OpenSet() { Resize(0); }

  bool Resize(std::size_t size) {
    while (open_.size() > size) {
      QL_Close(open_.back());
      open_.pop_back();
    }
    while (open_.size() < size) {
      QL_OpenParams p{};
      QL_HANDLE h = QL_Open(quillon::Wide(BaseUrl(open_.size())).c_str(), &p);
      if (h == nullptr) return false;
      open_.push_back(h);
    }
    return true;
  }
  std::size_t size() const { return open_.size(); }
  QL_HANDLE operator[](std::size_t i) const { return open_[i]; }
  std::string BaseUrl(std::size_t i) const {
    return ctx_.Url(std::string(kFile4K.name) + "?open=" + std::to_string(i));
  }

 private:
  const Context& ctx_;
  std::vector<QL_HANDLE> open_;
};

}  // namespace

Job MakeRegistryJob(const Context& ctx) {
  Job job;
  job.key = "registry";
  job.title = "QL_Open of a new URL with N sources open";
  job.unit = Unit::kMicroseconds;
  job.rounds = ctx.quick ? 3 : 12;
  job.perRound = ctx.quick ? 3 : 25;
  job.rowOverFirst = true;
  auto set = std::make_shared<OpenSet>(ctx);
  auto counter = std::make_shared<std::size_t>(0);

  for (std::size_t n : {std::size_t{1}, std::size_t{100}, std::size_t{1000}}) {
    Variant v;
    v.name = std::to_string(n) + (n == 1 ? " source open" : " sources open");
    v.key = "open" + std::to_string(n);
    // A new URL gets a new source; the same URL in other letter case shares
    // the one already open.
    v.check = [set, n, &ctx](std::string* why) {
      if (!set->Resize(n)) {
        *why = "cannot open " + std::to_string(n) + " sources";
        return false;
      }
      std::string upper = set->BaseUrl(n - 1);
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      quillon::Source shared(upper);
      quillon::Source fresh(ctx.Url(std::string(kFile4K.name) + "?check=" + std::to_string(n)));
      std::int64_t length = 0;
      if (fresh.ok()) QL_GetContentLength(fresh.handle(), &length);
      if (shared.handle() != (*set)[n - 1])
        *why = "same URL in upper case did not share the open source";
      else if (!fresh.ok() || length != static_cast<std::int64_t>(kFile4K.size))
        *why = "new URL did not open";
      else
        return true;
      return false;
    };
    v.prepare = [set, n] { return set->Resize(n); };
    v.sample = [set, counter, &ctx](std::size_t) {
      std::string url = ctx.Url(std::string(kFile4K.name) + "?new=" + std::to_string((*counter)++));
      std::u16string wide = quillon::Wide(url);
      QL_OpenParams p{};
      QL_HANDLE h = nullptr;
      double s = Timed([&] { return (h = QL_Open(wide.c_str(), &p)) != nullptr; });
      if (h != nullptr) QL_Close(h);
      return s;
    };
    job.variants.push_back(std::move(v));
  }
  return job;
}

}  // namespace bench
