// Inbound firewall rules for the ports the service and the projector listen on. Linux
// firewalls allow ports, not programs: each rule is named like its program and opens that
// program's fixed ports. The desktop app listens on no fixed port (its sockets get their
// answers back through the firewall's connection tracking), so it has no rule.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/precheck/precheck_context.h"

namespace vantric::precheck {

inline constexpr char kUfw[] = "/usr/sbin/ufw";
inline constexpr char kNft[] = "/usr/sbin/nft";

struct FirewallRule {
    std::string name;
    std::vector<uint16_t> tcpPorts;
    std::vector<uint16_t> udpPorts;
    std::chrono::milliseconds wait;  // the pause after the rule's commands
};

// "QuorelService" then "QuorelPlayer".
std::vector<FirewallRule> FirewallRulesFor(const ServicePorts& ports);

enum class Firewall { Ufw, Nftables, None };

struct FirewallState {
    Firewall kind = Firewall::None;
    // The rules in place: ufw's status, or the listing of nftables' inet filter input chain.
    std::string rules;
};

// ufw when it is installed and active, else nftables when the inet "filter" table exists.
FirewallState DetectFirewall(const ProcessRunner& run);

// The commands that add one rule on that firewall, one per protocol, left out where the
// listing already holds that protocol's rule of that name.
std::vector<std::vector<std::string>> RuleCommands(const FirewallState& firewall, const FirewallRule& rule);

// Detects the firewall and adds the rules it lacks, pausing after each rule that had commands
// to run; a firewall that is not there and a command that fails are reported on the
// context's output. Run every time, so that a firewall turned on later gets its rules.
void AddFirewallRules(const PrecheckContext& context);

}  // namespace vantric::precheck
