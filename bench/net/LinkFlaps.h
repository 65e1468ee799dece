#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace vorka::bench {

// Sets the link `index` up or down over the rtnetlink socket `fd`, waiting for the kernel's
// acknowledgement: the link events the benches feed their watchers.
inline bool setLink(int fd, int index, bool up) {
    struct {
        nlmsghdr header;
        ifinfomsg link;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_NEWLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    request.link.ifi_family = AF_UNSPEC;
    request.link.ifi_index = index;
    request.link.ifi_change = IFF_UP;
    request.link.ifi_flags = up ? IFF_UP : 0;
    if (::send(fd, &request, sizeof request, 0) < 0) return false;
    alignas(nlmsghdr) char answer[4096];
    return ::recv(fd, answer, sizeof answer, 0) > 0;
}

} // namespace vorka::bench
