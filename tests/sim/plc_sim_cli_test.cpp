// orvex-plc-sim run as a user runs it: on a paced line of its own, polled by
// libmodbus's stock RTU client through the host end it prints, with one
// station dead and one late; and its refusals of bad paced-line options.
#include "sim/deadline_timer.h"
#include "sim/line_timing.h"

#include <modbus.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int Baud = 19200;
constexpr int InputRegisterBase = 30101;
constexpr int Words = 10;
constexpr int StartupTimeoutMs = 5000;
constexpr std::int64_t NsPerMs = 1000000;
constexpr std::int64_t TurnaroundNs = 2 * NsPerMs;

// A child process with its standard output and error on one pipe;
// orvex-plc-sim unless another program is named.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args, const char *program = ORVEX_PLC_SIM)
    {
        args.insert(args.begin(), program);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~SimProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
    }

    // The first line of output, without its newline ("" on a timeout).
    std::string firstLine()
    {
        std::string line;
        char c = 0;
        while (line.find('\n') == std::string::npos) {
            pollfd in{out_, POLLIN, 0};
            if (::poll(&in, 1, StartupTimeoutMs) <= 0 || ::read(out_, &c, 1) != 1)
                return std::string();
            line += c;
        }
        line.pop_back();
        return line;
    }

    // Waits for the exit and returns the status code (-1 when it did not exit).
    int exitCode()
    {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Reads and drops count bytes from fd; false when they do not all come
// within timeoutMs.
bool SwallowBytes(int fd, int count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char sink[256];
    while (count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd in{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&in, 1, int(left.count())) <= 0)
            return false;
        const ssize_t n = ::read(fd, sink, std::min<size_t>(sizeof sink, size_t(count)));
        if (n <= 0)
            return false;
        count -= int(n);
    }
    return true;
}

struct Client {
    modbus_t *ctx = nullptr;
    ~Client()
    {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
};

TEST(PlcSimPaced, LibmodbusClientSeesTheWireDeadAndLateStations)
{
    SimProcess sim(
        {"--baud", std::to_string(Baud), "--stations", "1,2,3", "--dead", "2", "--late", "3:400"});
    const std::string path = sim.firstLine();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;

    Client client;
    client.ctx = modbus_new_rtu(path.c_str(), Baud, 'N', 8, 1);
    ASSERT_NE(client.ctx, nullptr);
    ASSERT_EQ(modbus_connect(client.ctx), 0) << modbus_strerror(errno);
    modbus_set_response_timeout(client.ctx, 0, 200000);
    uint16_t words[Words] = {};

    // Station 1 answers, and no sooner than its exchange takes on the wire.
    const orvexsim::LineTiming timing{Baud, orvexsim::Parity::None, 1};
    const int requestBytes = 8, replyBytes = 5 + 2 * Words;
    modbus_set_slave(client.ctx, 1);
    const std::int64_t before = orvexsim::MonotonicNowNs();
    ASSERT_EQ(modbus_read_input_registers(client.ctx, InputRegisterBase, Words, words), Words)
        << modbus_strerror(errno);
    const std::int64_t took = orvexsim::MonotonicNowNs() - before;
    // The client has the reply at its last byte: the silence behind it is not waited.
    EXPECT_GE(took, orvexsim::ExchangeWireNs(timing, requestBytes, replyBytes, TurnaroundNs) -
                        timing.frameEndSilenceNs());

    // The dead one and the late one (400 ms, past the client's 200 ms) fail.
    for (int station : {2, 3}) {
        SCOPED_TRACE(station);
        modbus_set_slave(client.ctx, station);
        EXPECT_EQ(modbus_read_input_registers(client.ctx, InputRegisterBase, Words, words), -1);
        EXPECT_EQ(errno, ETIMEDOUT);
    }
    // With a timeout longer than its delay the late one is read, once the
    // late reply to the request that timed out has come and gone.
    ASSERT_TRUE(SwallowBytes(modbus_get_socket(client.ctx), replyBytes, StartupTimeoutMs));
    modbus_set_response_timeout(client.ctx, 1, 0);
    EXPECT_EQ(modbus_read_input_registers(client.ctx, InputRegisterBase, Words, words), Words)
        << modbus_strerror(errno);
}

// On a device (one end of a socat pair) the paced line keeps the same time:
// libmodbus on the other end gets its reply no sooner than the wire allows.
TEST(PlcSimPaced, ServesAPacedLineOnADevice)
{
    constexpr int DeviceBaud = 9600;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string simEnd = dir.filePath(QStringLiteral("ttyA")).toStdString();
    const std::string hostEnd = dir.filePath(QStringLiteral("ttyB")).toStdString();
    SimProcess socat({"pty,raw,echo=0,link=" + simEnd, "pty,raw,echo=0,link=" + hostEnd},
                     "/usr/bin/socat");
    for (int wait = 0; wait < 250 && !QFileInfo::exists(QString::fromStdString(hostEnd)); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(hostEnd)));
    SimProcess sim(
        {"--device", simEnd, "--baud", std::to_string(DeviceBaud), "--turnaround", "10"});

    Client client;
    client.ctx = modbus_new_rtu(hostEnd.c_str(), DeviceBaud, 'N', 8, 1);
    ASSERT_NE(client.ctx, nullptr);
    ASSERT_EQ(modbus_connect(client.ctx), 0) << modbus_strerror(errno);
    modbus_set_slave(client.ctx, 1);
    modbus_set_response_timeout(client.ctx, 1, 0);
    const orvexsim::LineTiming timing{DeviceBaud, orvexsim::Parity::None, 1};
    uint16_t words[Words] = {};
    // The server may still be starting: the first tries may time out.
    int got = -1;
    std::int64_t took = 0;
    for (int attempt = 0; attempt < 20 && got != Words; ++attempt) {
        const std::int64_t before = orvexsim::MonotonicNowNs();
        got = modbus_read_input_registers(client.ctx, InputRegisterBase, Words, words);
        took = orvexsim::MonotonicNowNs() - before;
    }
    ASSERT_EQ(got, Words) << modbus_strerror(errno);
    EXPECT_GE(took, orvexsim::ExchangeWireNs(timing, 8, 5 + 2 * Words, 10 * NsPerMs) -
                        timing.frameEndSilenceNs());
}

TEST(PlcSimPaced, BadPacedOptionsAreRefused)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--baud", "0"},
        {"--baud", "19200", "--parity", "X"},
        {"--baud", "19200", "--stop-bits", "3"},
        {"--baud", "19200", "--turnaround", "-1"},
        {"--baud", "19200", "--dead", "248"},
        {"--baud", "19200", "--late", "1"},
        {"--baud", "19200", "--answer-every", "1:0"},
        {"--baud", "19200", "--answer-share", "1:1.5"},
        {"--dead", "1"}, // a behaviour needs the paced line
        {"--turnaround", "5", "--device", "/dev/null"},
    };
    for (const auto &args : cases) {
        std::string joined;
        for (const std::string &a : args)
            joined += a + ' ';
        SCOPED_TRACE(joined);
        SimProcess sim(args);
        const std::string message = sim.firstLine();
        EXPECT_EQ(sim.exitCode(), 1);
        EXPECT_EQ(message.rfind("orvex-plc-sim: ", 0), 0u) << message;
    }
}

} // namespace
