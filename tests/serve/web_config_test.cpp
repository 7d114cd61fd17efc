#include "serve/web_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "base/spawn.h"
#include "fixtures/temp_dir.h"

namespace voltrim::serve {
namespace {

// Files by path, as the configuration would find them.
ReadFileFunc filesOf(std::map<std::string, std::string> files) {
  return
      [files = std::move(files)](const std::string& path) -> std::pair<std::string, base::Error> {
        auto it = files.find(path);
        if (it == files.end()) return {"", base::Error::New("No such file or directory")};
        return {it->second, base::Error()};
      };
}

const ReadFileFunc kFiles =
    filesOf({{"/etc/v/cert.pem", "CERT"}, {"/etc/v/key.pem", "KEY"}, {"/ca/ca.pem", "CA"}});

TEST(WebConfig, ReadsTLSAndUsers) {
  auto [c, err] = ParseWebConfig(R"(
tls_server_config:
  cert_file: cert.pem
  key_file: /etc/v/key.pem
  client_ca_file: /ca/ca.pem
  client_auth_type: RequireAndVerifyClientCert
  min_version: TLS13
http_server_config:
  http2: false
basic_auth_users:
  alice: $2b$10$abcdefghijklmnopqrstuv
  "bob": '$2y$12$abcdefghijklmnopqrstuv'
)",
                                 "/etc/v", kFiles);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(c.TLS);
  EXPECT_EQ(c.Tls.CertPEM, "CERT");
  EXPECT_EQ(c.Tls.KeyPEM, "KEY");
  EXPECT_EQ(c.Tls.ClientCAPEM, "CA");
  EXPECT_EQ(c.Tls.Auth, ClientAuth::RequireAndVerifyClientCert);
  EXPECT_EQ(c.Tls.Priorities, "NORMAL:-VERS-ALL:+VERS-TLS1.3");
  EXPECT_EQ(c.Users,
            (std::map<std::string, std::string>{{"alice", "$2b$10$abcdefghijklmnopqrstuv"},
                                                {"bob", "$2y$12$abcdefghijklmnopqrstuv"}}));
}

TEST(WebConfig, EmptyOrWithoutCertificateServesPlainHTTP) {
  for (const char* text :
       {"", "# nothing\n", "tls_server_config:\n", "tls_server_config:\n  min_version: TLS13\n"}) {
    auto [c, err] = ParseWebConfig(text, "/etc/v", kFiles);
    ASSERT_FALSE(err) << text << ": " << err.Message();
    EXPECT_FALSE(c.TLS) << text;
    EXPECT_TRUE(c.Users.empty()) << text;
  }
  auto [c, err] = ParseWebConfig("tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n",
                                 "/etc/v", kFiles);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(c.Tls.Priorities, "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3");  // TLS 1.2 and up
}

TEST(WebConfig, Errors) {
  const std::string tls = "tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n";
  struct {
    std::string text;
    const char* want;
  } cases[] = {
      {"tls_server_config: [", "line 1: end of sequence flow not found"},
      {"- a\n", "the configuration must be a map"},
      {"tls_config: {}\n", R"(unknown key "tls_config")"},
      {"tls_server_config:\n  cert_fle: x\n", R"(unknown key "tls_server_config.cert_fle")"},
      {"tls_server_config:\n  cipher_suites: [TLS_AES_128_GCM_SHA256]\n",
       "tls_server_config.cipher_suites is not supported by voltrim"},
      {"http_server_config:\n  headers: {X-Frame-Options: deny}\n",
       "http_server_config.headers is not supported by voltrim"},
      {"tls_server_config:\n  cert_file: cert.pem\n", "tls_server_config.key_file is missing"},
      {"tls_server_config:\n  key_file: [a]\n", "tls_server_config.key_file must be a text"},
      {"tls_server_config:\n  cert_file: gone.pem\n  key_file: key.pem\n",
       R"(tls_server_config.cert_file "gone.pem": No such file or directory)"},
      {tls + "  client_auth_type: Sometimes\n",
       R"(invalid tls_server_config.client_auth_type "Sometimes")"},
      {tls + "  client_auth_type: RequireAndVerifyClientCert\n",
       R"(tls_server_config.client_auth_type "RequireAndVerifyClientCert" needs client_ca_file)"},
      {tls + "  client_ca_file: /ca/ca.pem\n",
       "tls_server_config.client_ca_file is set but client_auth_type is not"},
      {tls + "  min_version: TLS14\n", R"(invalid tls_server_config.min_version "TLS14")"},
      {tls + "  min_version: TLS13\n  max_version: TLS12\n",
       "tls_server_config.min_version is above max_version"},
      {"basic_auth_users: [alice]\n", "basic_auth_users must be a map of users to hashes"},
      {"basic_auth_users:\n  alice: hunter2\n",
       R"(basic_auth_users: the hash of "alice" is not a bcrypt hash)"},
      {"basic_auth_users:\n  alice: $6$salt$sha512crypt\n",
       R"(basic_auth_users: the hash of "alice" is not a bcrypt hash)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseWebConfig(c.text, "/etc/v", kFiles).second.Message(), c.want) << c.text;
  }
}

// A self-signed certificate for localhost and its key, made for the test: NAME.pem, NAME.key.
void makeKeyPair(const std::string& dir, const std::string& name) {
  const std::string openssl = "/usr/bin/openssl";
  if (::access(openssl.c_str(), X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
  auto [pid, err] =
      base::Spawn(openssl,
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-days", "2", "-subj", "/CN=localhost", "-keyout", dir + "/" + name + ".key",
                   "-out", dir + "/" + name + ".pem"},
                  base::SpawnActions()
                      .Open(0, "/dev/null", O_RDONLY)
                      .Open(1, "/dev/null", O_WRONLY)
                      .Open(2, "/dev/null", O_WRONLY));
  ASSERT_FALSE(err) << err.Message();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "openssl req failed";
}

// The real file, the certificate and key as GnuTLS reads them.
TEST(WebConfig, LoadChecksTheKeyPair) {
  fixtures::TempDir dir;
  makeKeyPair(dir.Path(), "server");
  makeKeyPair(dir.Path(), "other");
  if (HasFatalFailure() || IsSkipped()) return;
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return dir / name;
  };
  const std::string cert = dir / "server.pem";
  const std::string good = write("good.yml", "tls_server_config:\n  cert_file: " + cert +
                                                 "\n  key_file: " + (dir / "server.key") + "\n");
  auto [c, err] = LoadWebConfig(good);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(c.TLS);

  const std::string wrong = write("wrong.yml", "tls_server_config:\n  cert_file: " + cert +
                                                   "\n  key_file: " + (dir / "other.key") + "\n");
  const std::string not_pem =
      write("not_pem.yml", "tls_server_config:\n  cert_file: " + good +
                               "\n  key_file: " + (dir / "server.key") + "\n");
  for (const std::string& path : {wrong, not_pem}) {
    const std::string msg = LoadWebConfig(path).second.Message();
    EXPECT_TRUE(msg.starts_with("web config \"" + path + "\": cert_file and key_file: ")) << msg;
  }
  EXPECT_EQ(LoadWebConfig(dir / "none.yml").second.Message(),
            "web config \"" + (dir / "none.yml") + "\": No such file or directory");
}

}  // namespace
}  // namespace voltrim::serve
