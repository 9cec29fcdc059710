#include "tools/precheck/firewall_rules.h"

#include <cstring>
#include <string_view>

namespace vantric::precheck {
namespace {

std::string Join(const std::vector<uint16_t>& ports, const char* separator) {
    std::string text;
    for (uint16_t port : ports) {
        if (!text.empty()) text += separator;
        text += std::to_string(port);
    }
    return text;
}

std::vector<std::string> UfwAllow(const char* protocol, const std::vector<uint16_t>& ports, const std::string& name) {
    return {kUfw, "allow", "proto", protocol, "to", "any", "port", Join(ports, ","), "comment", name};
}

// nft reads its arguments as one rule text; the comment is a quoted string in it.
std::vector<std::string> NftAccept(const char* protocol, const std::vector<uint16_t>& ports, const std::string& name) {
    return {kNft, "add", "rule", "inet", "filter", "input", protocol, "dport", "{ " + Join(ports, ", ") + " }",
            "accept", "comment", "\"" + name + "\""};
}

bool HasLine(const std::string& text, std::string_view line) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (std::string_view(text).substr(start, end - start) == line) return true;
        start = end + 1;
    }
    return false;
}

const char* FirewallName(Firewall firewall) { return firewall == Firewall::Ufw ? "ufw" : "nftables"; }

}  // namespace

std::vector<FirewallRule> FirewallRulesFor(const ServicePorts& p) {
    return {
        {"QuorelService", {p.phone, p.session, p.processManager, p.emulator}, {p.phone, p.dsu, p.relay},
         std::chrono::milliseconds(5000)},
        {"QuorelPlayer", {p.projectorUdp, p.projectorTcp}, {p.projectorUdp, p.projectorAudio, p.projectorBoard},
         std::chrono::milliseconds(1000)},
    };
}

Firewall DetectFirewall(const ProcessRunner& run) {
    platform::RunOptions quiet;
    quiet.captureOutput = true;
    platform::RunOptions untranslated = quiet;
    untranslated.environment = {"LC_ALL=C"};
    const platform::RunResult ufw = run({kUfw, "status"}, untranslated);
    if (ufw.exitCode == 0 && ufw.output.rfind("Status: active", 0) == 0) return Firewall::Ufw;
    const platform::RunResult nft = run({kNft, "list", "tables"}, quiet);
    if (nft.exitCode == 0 && HasLine(nft.output, "table inet filter")) return Firewall::Nftables;
    return Firewall::None;
}

std::vector<std::vector<std::string>> RuleCommands(Firewall firewall, const FirewallRule& rule) {
    std::vector<std::vector<std::string>> commands;
    if (firewall == Firewall::None) return commands;
    const auto make = firewall == Firewall::Ufw ? UfwAllow : NftAccept;
    if (!rule.tcpPorts.empty()) commands.push_back(make("tcp", rule.tcpPorts, rule.name));
    if (!rule.udpPorts.empty()) commands.push_back(make("udp", rule.udpPorts, rule.name));
    return commands;
}

void AddFirewallRules(const PrecheckContext& context) {
    const Firewall firewall = DetectFirewall(context.run);
    if (firewall == Firewall::None) {
        std::fprintf(context.out, "no firewall: ufw is not active and nftables has no inet filter table; no rules added\n");
        return;
    }
    for (const FirewallRule& rule : FirewallRulesFor(context.ports)) {
        for (const std::vector<std::string>& command : RuleCommands(firewall, rule)) {
            const platform::RunResult result = context.run(command, {});
            if (result.exitCode != 0)
                std::fprintf(context.out, "%s could not add the rule \"%s\" (%s)\n", FirewallName(firewall),
                             rule.name.c_str(),
                             result.startError ? std::strerror(result.startError) : "the command failed");
        }
        context.sleep(rule.wait);
    }
}

}  // namespace vantric::precheck
