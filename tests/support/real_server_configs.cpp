/*
 * Finds the program for each server kind and turns a kind, a port and a few directories into a
 * command line, with a configuration file where the server needs one. FindProgram and FindOpenSsl
 * go through FindOne, which prefers an environment override, then fixed paths, then PATH.
 * PlanLaunch takes the program found that way, builds the configuration text with the function for
 * that kind, writes it into the work directory and fills a LaunchPlan. Nothing here starts a
 * process: the caller spawns plan->argv, and reads plan->portFile afterwards when it is set.
 */
#include "support/real_server_configs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

// The error_code overload turns a missing file or an unreadable directory into false instead of an
// exception. Only the file type is tested, not the execute permission, so the same check also
// serves for a script and an Apache module.
bool IsProgram(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// An unset variable and one set to nothing both come back empty, so callers treat them alike as
// "no override".
std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Tries each colon-separated element of PATH in order and returns the first hit, or empty. With
// PATH "/a::/b" the rounds cover positions 0-2, 3-3 and 4-6: "/a" is tried, the empty middle
// element is skipped, "/b" is tried, and start becomes 7, past the size of 6, which ends the loop.
std::string SearchPath(const std::string& name) {
  std::string path = FromEnvironment("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    fs::path candidate = fs::path(path.substr(start, end - start)) / name;
    // An empty element would otherwise leave the bare name as the candidate, which resolves
    // against the current directory.
    if (end > start && IsProgram(candidate)) return candidate.string();
    start = end + 1;
  }
  return std::string();
}

std::string FindOne(const char* override, const std::vector<std::string>& fixed, const std::string& name) {
  std::string chosen = FromEnvironment(override);
  // An override that names no file gives empty instead of falling through to the fixed paths, so a
  // mistyped path is never silently replaced by another installed program.
  if (!chosen.empty()) return IsProgram(chosen) ? chosen : std::string();
  for (const std::string& candidate : fixed) {
    if (IsProgram(candidate)) return candidate;
  }
  return SearchPath(name);
}

// The scripts sit in the source tree beside this file's own directory.
std::string ServeScript(const char* override, const char* name) {
  // The override is returned without a check that it exists; PlanLaunch tests the quillon-serve
  // path itself before using it.
  std::string chosen = FromEnvironment(override);
  if (!chosen.empty()) return chosen;
  // Three steps up from tests/support/real_server_configs.cpp remove the file name, then support,
  // then tests, leaving the source root. Moving this file to another depth means changing the
  // number of steps.
  return (fs::path(__FILE__).parent_path().parent_path().parent_path() / "tools" / "serve" / name).string();
}

std::string QuillonServeScript() { return ServeScript("QUILLON_TEST_SERVE_SCRIPT", "quillon-serve.py"); }

// One TLS server per certificate, each on its own port, keeping connections
// alive as HTTP/1.1 clients expect.
std::string NginxTlsServers(const std::vector<int>& ports, const std::string& root, const std::string& certs) {
  // The order must match TlsEndpoint, because the same index selects the row here, the entry in
  // ports and later the port a test asks for by endpoint. Row 1, kTrustedTls12, reuses the trusted
  // certificate and differs only in its protocols.
  struct Endpoint {
    const char* certificate;
    const char* protocols;
  } endpoints[kTlsEndpoints] = {{"trusted", "TLSv1.2 TLSv1.3"},
                                {"trusted", "TLSv1.2"},
                                {"expired", "TLSv1.2 TLSv1.3"},
                                {"other-name", "TLSv1.2 TLSv1.3"},
                                {"self-signed", "TLSv1.2 TLSv1.3"}};
  std::string servers;
  for (int i = 0; i < kTlsEndpoints; ++i) {
    // ports must hold at least kTlsEndpoints entries, as the index is not checked. All the servers
    // name one server.key, so every certificate has to be made for that key.
    servers +=
        "  server {\n"
        "    listen 127.0.0.1:" +
        std::to_string(ports[static_cast<std::size_t>(i)]) +
        " ssl;\n"
        "    ssl_certificate " +
        certs + "/" + endpoints[i].certificate +
        ".pem;\n"
        "    ssl_certificate_key " +
        certs +
        "/server.key;\n"
        "    ssl_protocols " +
        endpoints[i].protocols +
        ";\n"
        "    keepalive_timeout 60s;\n"
        // A redirect from https to plain http, which a client must refuse.
        "    location = /to-plain-http { return 302 http://127.0.0.1:1/x; }\n"
        "    root " +
        root +
        ";\n"
        "  }\n";
  }
  return servers;
}

std::string NginxConfig(int port, const std::string& root, const std::string& work,
                        const std::string& moreServers = "") {
  // With daemon and master process off, nginx stays in the foreground as a single process, so the
  // spawned child is the server itself and stopping it stops everything. The logs, pid file and
  // temporary paths all point into work, so no system directory has to be writable and parallel
  // servers do not share files. moreServers goes in before the last brace because server blocks
  // must sit inside http.
  return "daemon off;\n"
         "master_process off;\n"
         "worker_processes 1;\n"
         "error_log " +
         work +
         "/error.log;\n"
         "pid " +
         work +
         "/nginx.pid;\n"
         "events { worker_connections 512; }\n"
         "http {\n"
         // The combined format, and whether a TLS session was resumed ("r").
         "  log_format quillon '$remote_addr - $remote_user [$time_local] \"$request\" $status $body_bytes_sent "
         "\"$http_referer\" \"$http_user_agent\" tls=$ssl_session_reused';\n"
         "  access_log " +
         work +
         "/access.log quillon;\n"
         "  sendfile on;\n"
         "  default_type application/octet-stream;\n"
         "  client_body_temp_path " +
         work +
         "/client_body;\n"
         "  proxy_temp_path " +
         work +
         "/proxy;\n"
         "  fastcgi_temp_path " +
         work +
         "/fastcgi;\n"
         "  uwsgi_temp_path " +
         work +
         "/uwsgi;\n"
         "  scgi_temp_path " +
         work +
         "/scgi;\n"
         "  server {\n"
         "    listen 127.0.0.1:" +
         std::to_string(port) +
         ";\n"
         "    root " +
         root +
         ";\n"
         "  }\n" +
         moreServers + "}\n";
}

// Stock lighttpd leaves ranges to HTTP/1.1 and answers an HTTP/1.0 range
// request with the whole file; the feature flag turns them on for 1.0.
std::string LighttpdConfig(int port, const std::string& root, const std::string& work, bool http10Ranges) {
  // The std::string around the conditional is needed: both branches are character pointers, which
  // cannot be joined to the next literal with +.
  return std::string(http10Ranges ? "server.feature-flags = ( \"http10.range\" => \"enable\" )\n" : "") +
         "server.document-root = \"" + root +
         "\"\n"
         "server.bind = \"127.0.0.1\"\n"
         "server.port = " +
         std::to_string(port) +
         "\n"
         "server.modules = ( \"mod_accesslog\" )\n"
         "accesslog.filename = \"" +
         work +
         "/access.log\"\n"
         "server.errorlog = \"" +
         work +
         "/error.log\"\n"
         "server.upload-dirs = ( \"" +
         work +
         "\" )\n"
         "server.max-connections = 512\n"
         "mimetype.assign = ( \"\" => \"application/octet-stream\" )\n";
}

std::string ApacheModules() {
  std::string chosen = FromEnvironment("QUILLON_TEST_APACHE_MODULES");
  return chosen.empty() ? std::string("/usr/lib/apache2/modules") : chosen;
}

// A configuration that names every path itself, so neither /etc/apache2 nor
// the variables of Debian's apache2ctl are needed. Run as root, Apache will
// not serve as root: it becomes the user and group 65534 (nobody), which
// must be able to read the root; run as anyone else it stays that user.
std::string ApacheConfig(int port, const std::string& root, const std::string& work, const std::string& modules) {
  // The three modules go with directives used below: the event MPM runs the threads, authz_core
  // provides Require, and mime provides TypesConfig. ThreadsPerChild and MaxRequestWorkers are
  // both 64, so one child carries the whole load, and ThreadLimit must not be lower than
  // ThreadsPerChild. The section for "/" denies everything and the longer root path, merged after
  // it, grants access again.
  return "ServerRoot \"" + work +
         "\"\n"
         "DefaultRuntimeDir \"" +
         work +
         "\"\n"
         "PidFile \"" +
         work +
         "/apache.pid\"\n"
         "LoadModule mpm_event_module \"" +
         modules +
         "/mod_mpm_event.so\"\n"
         "LoadModule authz_core_module \"" +
         modules +
         "/mod_authz_core.so\"\n"
         "LoadModule mime_module \"" +
         modules +
         "/mod_mime.so\"\n"
         "User #65534\n"
         "Group #65534\n"
         "ServerName 127.0.0.1\n"
         "Listen 127.0.0.1:" +
         std::to_string(port) +
         "\n"
         "ThreadLimit 64\n"
         "ThreadsPerChild 64\n"
         "MaxRequestWorkers 64\n"
         "ErrorLog \"" +
         work +
         "/error.log\"\n"
         "LogFormat \"%h %t \\\"%r\\\" %>s %b range=\\\"%{Range}i\\\" if-range=\\\"%{If-Range}i\\\" "
         "etag=\\\"%{ETag}o\\\" last-modified=\\\"%{Last-Modified}o\\\"\" ranges\n"
         "CustomLog \"" +
         work +
         "/access.log\" ranges\n"
         "TypesConfig /dev/null\n"
         "DocumentRoot \"" +
         root +
         "\"\n"
         "<Directory \"/\">\n"
         "  AllowOverride None\n"
         "  Require all denied\n"
         "</Directory>\n"
         "<Directory \"" +
         root +
         "\">\n"
         "  Require all granted\n"
         "  ForceType application/octet-stream\n"
         "  <FilesMatch \"^" +
         kApacheNoETagPrefix +
         "\">\n"
         "    FileETag None\n"
         "  </FilesMatch>\n"
         "</Directory>\n";
}

// Lets the user Apache serves as when started by root reach the files.
bool OpenToOthers(const std::string& dir) {
  // The bits are added to those already there, so a directory with mode 0700 becomes 0705. Only
  // the directory itself changes, not its parents or the files in it.
  std::error_code error;
  fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add, error);
  return !error;
}

}  // namespace

std::string FindOpenSsl() { return FindOne("QUILLON_TEST_OPENSSL_BIN", {"/usr/bin/openssl"}, "openssl"); }

std::string CertificateScript() { return ServeScript("QUILLON_TEST_CERT_SCRIPT", "make-test-certs.sh"); }

std::string FindProgram(ServerKind kind) {
  switch (kind) {
    case ServerKind::kNginx:
    case ServerKind::kNginxTls: return FindOne("QUILLON_TEST_NGINX_BIN", {"/usr/sbin/nginx"}, "nginx");
    case ServerKind::kLighttpd:
    case ServerKind::kLighttpdStock: return FindOne("QUILLON_TEST_LIGHTTPD_BIN", {"/usr/sbin/lighttpd"}, "lighttpd");
    case ServerKind::kApache: return FindOne("QUILLON_TEST_APACHE_BIN", {"/usr/sbin/apache2"}, "apache2");
    case ServerKind::kPythonHttpServer:
    case ServerKind::kQuillonServe: {
      std::string python = FindOne("QUILLON_TEST_PYTHON_BIN", {}, "python3");
      // The fixed list above is empty so that a python3 on PATH wins over the system one. This
      // fallback applies only when no override is set; a wrong override still ends up empty.
      if (python.empty() && FromEnvironment("QUILLON_TEST_PYTHON_BIN").empty() && IsProgram("/usr/bin/python3")) {
        python = "/usr/bin/python3";
      }
      return python;
    }
  }
  return std::string();
}

// Failures with a reason of their own set *error and return at once, while a failed WriteFile
// breaks out of the switch to the shared message at the end. After false the plan may be partly
// filled, for example with some TLS ports.
bool PlanLaunch(ServerKind kind, const std::string& program, int port, const std::string& root, const std::string& work,
                const std::string& certs, LaunchPlan* plan, std::string* error) {
  plan->argv.clear();
  plan->portFile.clear();
  plan->tlsPorts.clear();
  switch (kind) {
    case ServerKind::kNginx:
    case ServerKind::kNginxTls: {
      std::string servers;
      if (kind == ServerKind::kNginxTls) {
        // Each endpoint on a port of its own: nginx gives two servers that
        // share a port one listening socket and the first one's certificate,
        // and a port just released can be handed out again.
        while (plan->tlsPorts.size() < static_cast<std::size_t>(kTlsEndpoints)) {
          int tlsPort = FreeLoopbackPort();
          if (tlsPort == 0) {
            *error = "no free port";
            return false;
          }
          // If port is 40001 and FreeLoopbackPort offers 40001 again, or a port already in the
          // list, it is dropped and the loop asks once more.
          if (tlsPort != port &&
              std::find(plan->tlsPorts.begin(), plan->tlsPorts.end(), tlsPort) == plan->tlsPorts.end()) {
            plan->tlsPorts.push_back(tlsPort);
          }
        }
        servers = NginxTlsServers(plan->tlsPorts, root, certs);
      }
      std::string config = work + "/nginx.conf";
      if (!WriteFile(config, NginxConfig(port, root, work, servers))) break;
      // -p sets the prefix against which nginx resolves relative paths, keeping them inside work
      // as well.
      plan->argv = {program, "-c", config, "-p", work + "/"};
      return true;
    }
    case ServerKind::kLighttpd:
    case ServerKind::kLighttpdStock: {
      std::string config = work + "/lighttpd.conf";
      if (!WriteFile(config, LighttpdConfig(port, root, work, kind == ServerKind::kLighttpd))) break;
      // -D keeps lighttpd in the foreground, so the spawned process remains the server.
      plan->argv = {program, "-D", "-f", config};
      return true;
    }
    case ServerKind::kApache: {
      const std::string modules = ApacheModules();
      // One module that the configuration loads stands in for the whole directory, giving a clear
      // message before Apache is started.
      if (!IsProgram(modules + "/mod_mpm_event.so")) {
        *error = "no Apache modules in " + modules + " (set QUILLON_TEST_APACHE_MODULES)";
        return false;
      }
      // Reaching a file takes search permission on every directory above it, so work is opened
      // too: the caller places root inside it.
      if (!OpenToOthers(work) || !OpenToOthers(root)) {
        *error = "cannot open " + root + " to the user Apache serves as";
        return false;
      }
      std::string config = work + "/apache.conf";
      if (!WriteFile(config, ApacheConfig(port, root, work, modules))) break;
      // -X: one process (its threads serve the connections), which ends with
      // the signal that stops it and leaves no children behind.
      plan->argv = {program, "-X", "-f", config};
      return true;
    }
    case ServerKind::kPythonHttpServer:
      plan->argv = {program,       "-m", "http.server", "--bind",   "127.0.0.1",
                    "--directory", root, "--protocol",  "HTTP/1.0", std::to_string(port)};
      return true;
    case ServerKind::kQuillonServe: {
      std::string script = QuillonServeScript();
      if (!IsProgram(script)) {
        *error = "quillon-serve.py not found at " + script + " (set QUILLON_TEST_SERVE_SCRIPT)";
        return false;
      }
      // The port argument is not used for this kind. The server is started with port 0 and reports
      // the one it got through this file, which the caller polls.
      plan->portFile = work + "/port";
      plan->argv = {program,     script,   "--root", root,          "--bind",
                    "127.0.0.1", "--port", "0",      "--port-file", plan->portFile};
      return true;
    }
  }
  *error = "cannot write the configuration into " + work;
  return false;
}

}  // namespace ql::test
