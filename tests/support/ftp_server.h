#pragma once
// FTP servers started by a test on 127.0.0.1 and a free port, stopped when the object goes: pyftpdlib over a
// folder, or a scripted fake that records the commands it receives (modes in tests/support/ftp_server.py).
#include <string>
#include <vector>

namespace testsupport {

class FtpTestServer {
 public:
  // pyftpdlib serving `root` to `user` with `password`, with write rights.
  static FtpTestServer Real(const std::string& root, const std::string& user, const std::string& password);
  // vsftpd in the foreground serving `root` to anonymous with upload rights.
  static FtpTestServer Vsftpd(const std::string& root);
  static bool VsftpdAvailable();
  // The scripted server in `mode`, recording into a fresh log file.
  static FtpTestServer Fake(const std::string& mode);
  // Whether pyftpdlib is installed (tests skip without it).
  static bool RealAvailable();

  FtpTestServer(FtpTestServer&& other) noexcept;
  FtpTestServer& operator=(FtpTestServer&&) = delete;
  ~FtpTestServer();

  // 0 when the server did not start.
  int Port() const { return port_; }
  // The command lines the fake received so far, each as the server read it (without CR/LF).
  std::vector<std::string> Commands() const;

 private:
  FtpTestServer() = default;
  void Start(const std::vector<std::string>& arguments);
  int pid_ = -1;
  int port_ = 0;
  std::string log_;
};

}  // namespace testsupport
