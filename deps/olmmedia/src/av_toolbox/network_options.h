// What our openers of network urls add around FFmpeg's TCP and RTMP
// protocols: the network id a TCP connection reports when it opens, and the
// RTMP connection's socket time-out.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace cvn {

// The network id that selects none.
constexpr int64_t kNetworkIdUnset = -2147483648LL;
// The process-wide network id: none.
constexpr int64_t kGlobalNetworkId = -1;

// True when FFmpeg reaches the url over a TCP connection it opens itself.
bool OpensTcpConnection(const std::string& url);

// Logs, at FFmpeg's information level as the TCP protocol, what a connection
// opened for the url reports of its network id: the global and the local
// id, then whether the local one disables the global one or overrides it.
// Nothing for a url that opens no TCP connection.
void LogTcpNetworkId(const std::string& url, int64_t networkId);

// True for a plain "rtmp" url (not rtmps, rtmpt, rtmpts, rtmpe or rtmpte):
// the only kind whose TCP connection takes the RTMP socket time-out.
bool TakesRtmpTcpTimeout(const std::string& url);

// True when an RTMP input's options make it wait for a peer to connect
// ("rtmp_listen" or "listen" other than 0, or a wait "timeout" above 0): a
// listening connection takes no socket time-out.
bool RtmpListens(const std::map<std::string, std::string>& options);

}  // namespace cvn
