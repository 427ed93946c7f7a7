// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of the links through which other programs reach the rotors
// (settings section General): network control, the loggers' UDP links, the
// emulated serial controller, the web page and the station bus. Plain data, read and written
// with the rest of the settings file; each link takes its own part. The
// values here are the defaults: what a new LinkSettings holds and what a
// missing key of the file reads as.
#pragma once

#include <cstdint>
#include <string>

namespace zrk {

// Who must log in to the web page (settings key General / WebLogin): on
// every address but a loopback one, or on every address.
enum class WebLogin { Remote, Always };

// The serial rotator controller the program answers as on a pseudo-terminal
// (settings key General / ControllerEmulation).
enum class EmulatedController { Off, Gs232a, Gs232b, Easycomm2, Easycomm3 };

struct LinkSettings {
    // Network control in the protocol of Hamlib's rotctld.
    bool NetworkControl = false;
    std::string NetworkAddress = "127.0.0.1";
    uint16_t NetworkPort = 4533;  // slot n listens on NetworkPort + 2 (n - 1)
    int16_t NetworkMaxClients = 64;  // connections each port serves at once
    // The XML-over-UDP rotator protocol of loggers and SDR programs.
    bool UdpControl = false;
    std::string UdpControlAddress = "127.0.0.1";
    uint16_t UdpControlPort = 12000;  // answers go to the sender on UdpControlPort + 1
    int16_t UdpControlRotor = 1;      // the slot it steers
    // The contest loggers' rotor broadcast (N1MM Logger+'s <N1MMRotor>).
    bool N1mmRotor = false;
    std::string N1mmRotorAddress = "127.0.0.1";
    uint16_t N1mmRotorPort = 12040;
    std::string N1mmStatusTarget = "127.0.0.1:13010";  // host:port the heading reports go to
    // A serial rotator controller answered on a pseudo-terminal, for the
    // slot ControllerEmulationRotor (its elevation: the rotor table's
    // NetworkElevationRotor).
    EmulatedController ControllerEmulation = EmulatedController::Off;
    int16_t ControllerEmulationRotor = 1;
    // The web page and its JSON API.
    bool WebControl = false;
    std::string WebAddress = "127.0.0.1";
    uint16_t WebPort = 8080;
    WebLogin webLogin = WebLogin::Remote;  // General / WebLogin
    // The login password, salted and hashed (see WebPassword.h); empty when
    // none is set. Written by SaveWebPassword alone.
    std::string WebPassword;
    // PEM files of the page's TLS certificate and key; both empty for plain HTTP.
    std::string WebCertificate;
    std::string WebKey;
    // The station bus on an MQTT broker.
    bool MqttControl = false;
    std::string MqttBroker = "127.0.0.1:1883";  // host:port, the host an IP address or a name
    // The station prefix of the topics; empty: "zrk-rotator/" and the host name.
    std::string MqttTopic;
    std::string MqttUser;  // empty: no login
    // PEM file of the CA that signed the broker's certificate; empty for no TLS.
    std::string MqttCaFile;
    // A topic filter of other copies' prefixes to follow ("zrk-rotator/+");
    // empty for none.
    std::string MqttStation;
    // The file the broker's password lies in (MqttPassword.h), beside the
    // settings file; set at start, no key of the settings file.
    std::string MqttPasswordFile;

    friend bool operator==(const LinkSettings&, const LinkSettings&) = default;
};

}  // namespace zrk
