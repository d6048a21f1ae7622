// kestrel-usb-reader SCENARIO.json --socket PATH [--trace FILE] [--flash-out FILE]
//
// Serves the first reader of a scenario as a USB mass-storage device over the usbredir protocol,
// so that a virtual machine's USB controller (QEMU's usb-redir device, connected to PATH) sees a
// real reader plugged in. The reader is the same emulated controller that --emulate uses. The
// program listens on PATH (which appears only once it accepts connections), serves one
// connection, and ends when the other side closes it or on SIGTERM/SIGINT; --flash-out then
// receives the reader's 64 KiB main flash as it stands. SIGUSR1 pulls the reader out and plugs it
// in again, as an operator does after a firmware run: whatever loader ran is gone, the flash stays.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

extern "C" {
#include <usbredirfilter.h>
#include <usbredirparser.h>
}

#include "emulator/Controller.h"
#include "emulator/Scenario.h"
#include "emulator/Trace.h"
#include "emulator/UsbReader.h"

namespace {

using namespace kestrel::emulator;

// Set by the signal handlers and polled by the serve and accept loops; their 200 ms poll timeouts
// bound how long a request waits before it is seen.
volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t replugRequested = 0;
void RequestStop(int) { stopRequested = 1; }
void RequestReplug(int) { replugRequested = 1; }

// Standard USB request codes, the two Bulk-Only Mass Storage class requests, and the endpoint-halt
// feature selector.
constexpr uint8_t RequestGetStatus = 0x00;
constexpr uint8_t RequestClearFeature = 0x01;
constexpr uint8_t RequestGetDescriptor = 0x06;
constexpr uint8_t RequestBulkOnlyReset = 0xFF;
constexpr uint8_t RequestGetMaxLun = 0xFE;
constexpr uint16_t FeatureEndpointHalt = 0;

// One usbredir connection: the parser, the socket and the reader behind them.
class UsbRedirDevice {
public:
    // Every callback is static and finds this object through priv, so the object must keep one
    // address for the whole life of the parser; copying is deleted, and no move is declared
    // either.
    UsbRedirDevice(int fd, Controller& reader, Trace& trace) : fd_(fd), reader_(reader), trace_(trace), bot_(reader, trace) {
        parser_ = usbredirparser_create();
        parser_->priv = this;
        parser_->log_func = &UsbRedirDevice::Log;
        parser_->read_func = &UsbRedirDevice::Read;
        parser_->write_func = &UsbRedirDevice::Write;
        parser_->hello_func = &UsbRedirDevice::Hello;
        parser_->reset_func = &UsbRedirDevice::Reset;
        parser_->set_configuration_func = &UsbRedirDevice::SetConfiguration;
        parser_->get_configuration_func = &UsbRedirDevice::GetConfiguration;
        parser_->set_alt_setting_func = &UsbRedirDevice::SetAltSetting;
        parser_->get_alt_setting_func = &UsbRedirDevice::GetAltSetting;
        parser_->cancel_data_packet_func = &UsbRedirDevice::Cancel;
        parser_->control_packet_func = &UsbRedirDevice::Control;
        parser_->bulk_packet_func = &UsbRedirDevice::Bulk;
        parser_->filter_filter_func = &UsbRedirDevice::Filter;
        parser_->device_disconnect_ack_func = &UsbRedirDevice::DisconnectAcknowledged;
        uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
        // Capabilities offered to the peer; device_disconnect_ack decides in Unplug whether a
        // replug waits for the guest.
        for (int cap : {usb_redir_cap_connect_device_version, usb_redir_cap_ep_info_max_packet_size,
                        usb_redir_cap_64bits_ids, usb_redir_cap_32bits_bulk_length, usb_redir_cap_device_disconnect_ack})
            usbredirparser_caps_set_cap(caps, cap);
        // usbredirparser_fl_usb_host makes this parser the side that owns the device, the one that
        // sends the connect and disconnect messages.
        usbredirparser_init(parser_, "kestrel-usb-reader", caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);
    }
    // Only the parser is destroyed here; main closes the socket.
    ~UsbRedirDevice() { usbredirparser_destroy(parser_); }
    UsbRedirDevice(const UsbRedirDevice&) = delete;
    UsbRedirDevice& operator=(const UsbRedirDevice&) = delete;

    // Until the connection closes or a stop is asked for. False on a protocol or I/O error.
    bool Serve() {
        while (!closed_ && !stopRequested) {
            // Parser calls happen only in this loop; the SIGUSR1 handler just sets the flag.
            if (replugRequested) {
                replugRequested = 0;
                Unplug();
            }
            // POLLOUT is asked for only while the parser has output queued, so an idle connection
            // does not wake the loop at once.
            pollfd p{fd_, static_cast<short>(POLLIN | (usbredirparser_has_data_to_write(parser_) ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 200) < 0) {
                // A signal breaks poll with EINTR, since main sets no SA_RESTART; the loop then
                // checks the flags again.
                if (errno == EINTR) continue;
                return Fail("waiting on the connection failed");
            }
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const int result = usbredirparser_do_read(parser_);
                if (result == usbredirparser_read_parse_error) return Fail("a packet that cannot be parsed");
                // Read sets closed_ when the peer has gone; that ends the loop as a normal close,
                // not as a failure.
                if (result != 0 && !closed_) return Fail("the connection failed");
            }
            if (usbredirparser_has_data_to_write(parser_) && usbredirparser_do_write(parser_) != 0 && !closed_)
                return Fail("the connection failed");
        }
        // True after a normal close or a stop request.
        return !failed_;
    }

private:
    static UsbRedirDevice& Of(void* priv) { return *static_cast<UsbRedirDevice*>(priv); }

    bool Fail(const char* what) {
        std::cerr << "kestrel-usb-reader: " << what << "\n";
        failed_ = true;
        return false;
    }

    static void Log(void*, int level, const char* message) {
        // Only warnings and errors are printed; in usbredirparser, less severe levels have larger
        // numbers.
        if (level <= usbredirparser_warning) std::cerr << "kestrel-usb-reader: usbredir: " << message << "\n";
    }

    static int Read(void* priv, uint8_t* data, int count) {
        auto& self = Of(priv);
        // MSG_DONTWAIT plus returning 0 when nothing is waiting lets usbredirparser_do_read return
        // instead of blocking the loop.
        const ssize_t n = recv(self.fd_, data, static_cast<size_t>(count), MSG_DONTWAIT);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        // A recv of 0 bytes, an orderly close by the peer, falls through to here as well.
        self.closed_ = true; // the virtual machine went away
        return -1;
    }

    static int Write(void* priv, uint8_t* data, int count) {
        auto& self = Of(priv);
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the program.
        const ssize_t n = send(self.fd_, data, static_cast<size_t>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        self.closed_ = true;
        return -1;
    }

    // The guest side has said who it is: plug the reader in.
    static void Hello(void* priv, usb_redir_hello_header*) { Of(priv).Plug(); }

    void Plug() {
        // Describes the one mass-storage interface and its endpoints before the connect message
        // that makes the device appear with the scenario's vendor and product ids.
        const ReaderSettings& settings = reader_.Settings();
        usb_redir_interface_info_header interfaces{};
        interfaces.interface_count = 1;
        interfaces.interface_class[0] = usb::ClassMassStorage;
        interfaces.interface_subclass[0] = usb::SubclassScsi;
        interfaces.interface_protocol[0] = usb::ProtocolBulkOnly;
        usbredirparser_send_interface_info(parser_, &interfaces);

        usb_redir_ep_info_header endpoints{};
        // Every endpoint slot starts invalid; slots 0 and 16 are the OUT and IN halves of the
        // control endpoint.
        std::memset(endpoints.type, usb_redir_type_invalid, sizeof endpoints.type);
        endpoints.type[0] = endpoints.type[16] = usb_redir_type_control;
        endpoints.max_packet_size[0] = endpoints.max_packet_size[16] = usb::ControlMaxPacket;
        for (uint8_t address : {usb::BulkIn, usb::BulkOut}) {
            // usbredir indexes an endpoint by its IN flag moved to bit 4 plus its number: address
            // 0x81 would give 16 + 1 = 17, and address 0x02 gives 2.
            const int index = ((address & 0x80) >> 3) | (address & 0x0F);
            endpoints.type[index] = usb_redir_type_bulk;
            endpoints.max_packet_size[index] = usb::MaxPacket;
        }
        usbredirparser_send_ep_info(parser_, &endpoints);

        usb_redir_device_connect_header device{};
        // High speed only; AnswerControl has no device qualifier descriptor to offer.
        device.speed = usb_redir_speed_high;
        device.vendor_id = settings.vid;
        device.product_id = settings.pid;
        device.device_version_bcd = usb::DeviceRelease;
        usbredirparser_send_device_connect(parser_, &device);
        plugged_ = true;
    }

    // Pulls the reader out; it is plugged in again once the guest side has let go of it.
    void Unplug() {
        // A replug before the guest's hello, or while a disconnect is still unacknowledged, does
        // nothing.
        if (!plugged_) return;
        usbredirparser_send_device_disconnect(parser_);
        plugged_ = false;
        // Bulk-only state, waiting IN requests and the configuration all belong to the old
        // attachment; the guest must configure the device again.
        bot_.Reset();
        pendingIn_.clear();
        configuration_ = 0;
        reader_.Replug();
        trace_.Write([] { return TraceLine{{"via", "replug"}}; });
        // A peer without disconnect_ack gets the reader back at once; a peer with it gets it back
        // in DisconnectAcknowledged.
        if (!usbredirparser_peer_has_cap(parser_, usb_redir_cap_device_disconnect_ack)) Plug();
    }

    static void DisconnectAcknowledged(void* priv) { Of(priv).Plug(); }

    static void Reset(void* priv) {
        // A port reset clears the bulk-only state and drops the waiting IN requests, but unlike
        // Unplug it leaves the controller and the configuration as they are.
        auto& self = Of(priv);
        self.bot_.Reset();
        self.pendingIn_.clear();
        self.TraceReset("port");
    }

    static void SetConfiguration(void* priv, uint64_t id, usb_redir_set_configuration_header* request) {
        auto& self = Of(priv);
        usb_redir_configuration_status_header status{};
        // Configuration 0 (unconfigured) and 1 are accepted; any other value stalls and reports
        // the configuration unchanged.
        status.status = request->configuration <= 1 ? usb_redir_success : usb_redir_stall;
        if (request->configuration <= 1) self.configuration_ = request->configuration;
        status.configuration = self.configuration_;
        usbredirparser_send_configuration_status(self.parser_, id, &status);
    }

    static void GetConfiguration(void* priv, uint64_t id) {
        auto& self = Of(priv);
        usb_redir_configuration_status_header status{};
        status.status = usb_redir_success;
        status.configuration = self.configuration_;
        usbredirparser_send_configuration_status(self.parser_, id, &status);
    }

    static void SetAltSetting(void* priv, uint64_t id, usb_redir_set_alt_setting_header* request) {
        auto& self = Of(priv);
        usb_redir_alt_setting_status_header status{};
        // Only interface 0 with alternate setting 0 exists; anything else stalls.
        status.status = request->interface == 0 && request->alt == 0 ? usb_redir_success : usb_redir_stall;
        status.interface = request->interface;
        usbredirparser_send_alt_setting_status(self.parser_, id, &status);
    }

    static void GetAltSetting(void* priv, uint64_t id, usb_redir_get_alt_setting_header* request) {
        auto& self = Of(priv);
        usb_redir_alt_setting_status_header status{};
        status.status = request->interface == 0 ? usb_redir_success : usb_redir_stall;
        status.interface = request->interface;
        usbredirparser_send_alt_setting_status(self.parser_, id, &status);
    }

    // The host gave up on a request the reader never answered (it timed out).
    static void Cancel(void* priv, uint64_t id) {
        auto& self = Of(priv);
        const auto pending = self.pendingIn_.find(id);
        if (pending == self.pendingIn_.end()) return; // answered already
        // Only a queued IN can still be cancelled; removing it from the queue stops
        // AnswerPendingIn from answering it later.
        usb_redir_bulk_packet_header header{};
        header.endpoint = usb::BulkIn;
        header.status = usb_redir_cancelled;
        self.pendingIn_.erase(pending);
        usbredirparser_send_bulk_packet(self.parser_, id, &header, nullptr, 0);
    }

    // The guest side's device filter: the reader is the one device offered, so there is nothing to
    // apply; the rules are ours to free.
    static void Filter(void*, usbredirfilter_rule* rules, int) { usbredirfilter_free(rules); }

    static void Control(void* priv, uint64_t id, usb_redir_control_packet_header* header, uint8_t* data, int length) {
        auto& self = Of(priv);
        // Control OUT data is not used, so it is released at once; the parser passes ownership of
        // packet data to this callback.
        if (data != nullptr) usbredirparser_free_packet_data(self.parser_, data);
        std::vector<uint8_t> answer;
        // Every control request stalls while the reader is unplugged.
        const bool ok = self.plugged_ && self.AnswerControl(*header, answer);
        usb_redir_control_packet_header reply = *header;
        const bool in = (header->endpoint & 0x80) != 0;
        // An IN answer longer than the host's wLength is cut to it: asking for 8 bytes of an
        // 18-byte device descriptor returns the first 8.
        if (ok && in && answer.size() > header->length) answer.resize(header->length);
        reply.status = ok ? usb_redir_success : usb_redir_stall;
        // On success an OUT reply echoes the length received; a stall carries no data.
        reply.length = static_cast<uint16_t>(ok ? (in ? answer.size() : static_cast<size_t>(length)) : 0);
        usbredirparser_send_control_packet(self.parser_, id, &reply, in && ok ? answer.data() : nullptr,
                                           in && ok ? static_cast<int>(answer.size()) : 0);
    }

    bool AnswerControl(const usb_redir_control_packet_header& h, std::vector<uint8_t>& answer) {
        // bmRequestType bits 5-6 give the type (0 standard, 0x20 class) and bits 0-4 the recipient
        // (1 interface, 2 endpoint).
        const uint8_t type = h.requesttype & 0x60;
        const uint8_t recipient = h.requesttype & 0x1F;
        if (type == 0x00) { // standard
            if (h.request == RequestGetDescriptor) {
                // wValue holds the descriptor type in its high byte (1 device, 2 configuration, 3
                // string) and the index in its low byte.
                const uint8_t kind = static_cast<uint8_t>(h.value >> 8);
                const uint8_t index = static_cast<uint8_t>(h.value);
                if (kind == 1) answer = usb::DeviceDescriptor(reader_.Settings());
                else if (kind == 2 && index == 0) answer = usb::ConfigurationDescriptor();
                else if (kind == 3) {
                    auto text = usb::StringDescriptor(reader_.Settings(), index);
                    // A string index that has no text stalls.
                    if (!text) return false;
                    answer = std::move(*text);
                } else return false; // no device qualifier: the reader runs at high speed only
                return true;
            }
            if (h.request == RequestGetStatus) {
                // Two zero bytes, whatever the recipient: no status bits set.
                answer = {0, 0};
                return true;
            }
            // An endpoint halt is cleared in the bulk-only reader, for the endpoint address given
            // in wIndex.
            if (h.request == RequestClearFeature && recipient == 2 && h.value == FeatureEndpointHalt) {
                bot_.ClearHalt(static_cast<uint8_t>(h.index));
                return true;
            }
            return false;
        }
        // Class requests count only when aimed at interface 0; everything else falls through to a
        // stall.
        if (type == 0x20 && recipient == 1 && h.index == 0) { // the mass-storage interface's class requests
            if (h.request == RequestGetMaxLun) {
                answer = {bot_.MaxLun()};
                return true;
            }
            if (h.request == RequestBulkOnlyReset) {
                bot_.Reset();
                TraceReset("bulk-only");
                return true;
            }
        }
        return false;
    }

    static void Bulk(void* priv, uint64_t id, usb_redir_bulk_packet_header* header, uint8_t* data, int length) {
        auto& self = Of(priv);
        usb_redir_bulk_packet_header reply = *header;
        if (!self.plugged_) { // a request still on its way when the reader was pulled out
            if (data != nullptr) usbredirparser_free_packet_data(self.parser_, data);
            // ioerror with zero length, so the guest sees the request fail instead of waiting for
            // an answer.
            reply.status = usb_redir_ioerror;
            reply.length = reply.length_high = 0;
            usbredirparser_send_bulk_packet(self.parser_, id, &reply, nullptr, 0);
            return;
        }
        if (header->endpoint == usb::BulkOut) {
            // The bulk-only reader takes the OUT transfer; false stalls the OUT endpoint.
            const bool ok = self.bot_.Out(data, static_cast<size_t>(length));
            if (data != nullptr) usbredirparser_free_packet_data(self.parser_, data);
            reply.status = ok ? usb_redir_success : usb_redir_stall;
            if (!ok) reply.length = reply.length_high = 0;
            usbredirparser_send_bulk_packet(self.parser_, id, &reply, nullptr, 0);
            self.AnswerPendingIn(); // the command may have produced an answer
            return;
        }
        if (data != nullptr) usbredirparser_free_packet_data(self.parser_, data);
        // Only the two bulk endpoints exist; any other endpoint stalls.
        if (header->endpoint != usb::BulkIn) {
            reply.status = usb_redir_stall;
            reply.length = reply.length_high = 0;
            usbredirparser_send_bulk_packet(self.parser_, id, &reply, nullptr, 0);
            return;
        }
        // The length comes split over two 16-bit fields: length_high 1 with length 0 asks for
        // 65536 bytes. The request waits here until the reader has an answer.
        self.pendingIn_[id] = uint32_t(header->length) | uint32_t(header->length_high) << 16;
        self.AnswerPendingIn();
    }

    // Answers the host's waiting bulk IN requests, oldest first, while the reader has something.
    void AnswerPendingIn() {
        while (!pendingIn_.empty()) {
            const auto [id, length] = *pendingIn_.begin();
            auto answer = bot_.In(length);
            // Pending stops at the oldest request, so a later one is never answered ahead of it;
            // the next OUT transfer tries again.
            if (answer.kind == BulkOnlyReader::InAnswer::Kind::Pending) return;
            pendingIn_.erase(pendingIn_.begin());
            usb_redir_bulk_packet_header reply{};
            reply.endpoint = usb::BulkIn;
            const bool data = answer.kind == BulkOnlyReader::InAnswer::Kind::Data;
            // Babble means the reader had more than the host asked for; any other answer without
            // data stalls the IN endpoint.
            reply.status = data ? usb_redir_success
                           : answer.kind == BulkOnlyReader::InAnswer::Kind::Babble ? usb_redir_babble
                                                                                  : usb_redir_stall;
            // Only data answers carry bytes; the length goes back split as it came, low and high
            // 16 bits.
            const uint32_t n = data ? static_cast<uint32_t>(answer.bytes.size()) : 0;
            reply.length = static_cast<uint16_t>(n);
            reply.length_high = static_cast<uint16_t>(n >> 16);
            usbredirparser_send_bulk_packet(parser_, id, &reply, data ? answer.bytes.data() : nullptr, static_cast<int>(n));
        }
    }

    void TraceReset(const char* kind) {
        // Records which reset cleared the bulk-only state: "port" for a usbredir reset,
        // "bulk-only" for the class request.
        trace_.Write([&] { return TraceLine{{"via", "reset"}, {"kind", kind}}; });
    }

    int fd_;
    Controller& reader_;
    Trace& trace_;
    BulkOnlyReader bot_;
    usbredirparser* parser_ = nullptr;
    std::map<uint64_t, uint32_t> pendingIn_; // request id -> length; ids grow, so oldest first
    // 0 until the guest sets configuration 1; set back to 0 on each Unplug.
    uint8_t configuration_ = 0;
    // True between Plug and Unplug; while false, control requests stall and bulk requests fail.
    bool plugged_ = false;
    // Set by Read or Write once the peer has gone; ends Serve without counting as a failure.
    bool closed_ = false;
    // Set by Fail; makes Serve return false.
    bool failed_ = false;
};

// Listens on path; the path appears only once connections are accepted, so whoever waits for it
// can connect at once.
int Listen(const std::string& path) {
    // Binds under a staging name and renames it into place only after listen, so path never exists
    // while connections cannot be accepted.
    const std::string staging = path + ".binding";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating null, so a name as long as the field is refused.
    if (staging.size() >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, staging.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(staging.c_str());
    // If any step fails, the socket is closed and the staging name removed, leaving nothing at
    // either path.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
        std::rename(staging.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(staging.c_str());
        return -1;
    }
    return fd;
}

// Waits in 200 ms slices so a stop request is noticed; returns -1 on a stop or a poll error, while
// EINTR just goes round again.
int AcceptOne(int listener) {
    while (!stopRequested) {
        pollfd p{listener, POLLIN, 0};
        const int ready = poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready > 0) return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

bool WriteFlash(const std::string& path, const std::vector<uint8_t>& flash) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    // Success is the stream's state after the flush, so a failed open or a failed write both give
    // false.
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Kestrel ISP: an emulated reader as a USB device over usbredir"};
    std::string scenarioPath, socketPath, tracePath, flashPath;
    // The literal name demo selects the built-in scenario instead of a file.
    app.add_option("scenario", scenarioPath, "the scenario file whose first reader is served (or: demo)")->required();
    app.add_option("--socket", socketPath, "the UNIX socket to listen on")->required();
    app.add_option("--trace", tracePath, "write every command the reader receives to FILE");
    app.add_option("--flash-out", flashPath, "at the end, write the reader's main flash to FILE");
    CLI11_PARSE(app, argc, argv);

    Scenario scenario;
    try {
        scenario = scenarioPath == "demo" ? DemoScenario() : LoadScenarioFile(scenarioPath);
    } catch (const ScenarioError& error) {
        std::cerr << "kestrel-usb-reader: " << error.what() << "\n";
        return 2;
    }
    if (scenario.readers.empty()) {
        std::cerr << "kestrel-usb-reader: the scenario has no reader\n";
        return 2;
    }
    // Only the first reader goes into the Controller; any further readers are not used.
    Controller reader(std::move(scenario.readers.front()));

    std::ofstream traceFile;
    Trace trace;
    if (!tracePath.empty()) {
        traceFile.open(tracePath, std::ios::trunc);
        if (!traceFile) {
            std::cerr << "kestrel-usb-reader: cannot write " << tracePath << "\n";
            return 2;
        }
        trace.SetOut(&traceFile);
    }

    // sa_flags stays 0, so there is no SA_RESTART: a signal breaks poll with EINTR, and the loops
    // check the flags at once.
    struct sigaction action{};
    action.sa_handler = RequestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = RequestReplug;
    // SIGUSR1 only sets a flag; Serve unplugs the reader on its next pass.
    sigaction(SIGUSR1, &action, nullptr);

    const int listener = Listen(socketPath);
    if (listener < 0) {
        std::cerr << "kestrel-usb-reader: cannot listen on " << socketPath << ": " << std::strerror(errno) << "\n";
        return 2;
    }
    // One connection is accepted; the listener and the socket path go right after, so no second
    // guest can connect.
    const int connection = AcceptOne(listener);
    ::close(listener);
    ::unlink(socketPath.c_str());
    bool served = false;
    if (connection >= 0) {
        // device keeps references to reader and trace, both declared earlier in main, so both
        // outlive it.
        UsbRedirDevice device(connection, reader, trace);
        served = device.Serve();
        ::close(connection);
    }
    // The flash is written whether serving succeeded, failed or never started.
    if (!flashPath.empty() && !WriteFlash(flashPath, reader.Flash())) {
        std::cerr << "kestrel-usb-reader: cannot write " << flashPath << "\n";
        return 1;
    }
    // 0 after a clean serve, or when a stop came before anyone connected; 1 for a serving or
    // accept failure; setup errors above return 2.
    return served || (connection < 0 && stopRequested) ? 0 : 1;
}
