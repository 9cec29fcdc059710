/*
 * Builds each program's port rules, detects ufw or nftables by running their status and listing
 * commands, and searches the captured listing text so that protocols whose rule is already present
 * are skipped. AddFirewallRules ties these together: it detects once, then for each rule builds
 * the commands, runs them, reports failures and pauses. The listing is read only once, before any
 * command runs.
 */
#include "tools/precheck/firewall_rules.h"

#include <cstring>
#include <string_view>

namespace vantric::precheck {
namespace {

// Example: {28454, 28460} with "," gives "28454,28460"; an empty list gives "".
std::string Join(const std::vector<uint16_t>& ports, const char* separator) {
    std::string text;
    for (uint16_t port : ports) {
        if (!text.empty()) text += separator;
        text += std::to_string(port);
    }
    return text;
}

// Example: tcp, {28454, 28460}, "QuorelPlayer" gives "ufw allow proto tcp to any port 28454,28460
// comment QuorelPlayer".
std::vector<std::string> UfwAllow(const char* protocol, const std::vector<uint16_t>& ports, const std::string& name) {
    return {kUfw, "allow", "proto", protocol, "to", "any", "port", Join(ports, ","), "comment", name};
}

// nft reads its arguments as one rule text; the comment is a quoted string in it.
std::vector<std::string> NftAccept(const char* protocol, const std::vector<uint16_t>& ports, const std::string& name) {
    // Example: tcp, {28454, 28460} gives the set word "{ 28454, 28460 }" and the comment word
    // "\"QuorelPlayer\"".
    return {kNft,     "add",     "rule",
            "inet",   "filter",  "input",
            protocol, "dport",   "{ " + Join(ports, ", ") + " }",
            "accept", "comment", "\"" + name + "\""};
}

// True when a line of text passes the test.
template <typename Test>
bool AnyLine(const std::string& text, Test test) {
    // A last line without '\n' ends at the text's end; a trailing '\n' yields no extra empty line,
    // and empty text gives false.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (test(std::string_view(text).substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

bool HasLine(const std::string& text, std::string_view line) {
    return AnyLine(text, [line](std::string_view l) { return l == line; });
}

// ufw's status shows a rule as "28454,28460/tcp  ALLOW  Anywhere  # QuorelPlayer", nft's
// listing as "tcp dport { 28454, 28460 } accept comment "QuorelPlayer"".
bool HasRule(const FirewallState& firewall, const char* protocol, const std::string& name) {
    const bool ufw = firewall.kind == Firewall::Ufw;
    // ufw matches "/tcp" inside "28454,28460/tcp"; nft matches "tcp dport".
    const std::string proto = ufw ? std::string("/") + protocol : std::string(protocol) + " dport";
    const std::string comment = ufw ? "# " + name : "comment \"" + name + "\"";
    return AnyLine(firewall.rules, [&](std::string_view line) {
        // Trailing blanks are cut; an all-blank line gives npos + 1 == 0, so it becomes empty.
        line = line.substr(0, line.find_last_not_of(" \t") + 1);
        // Ports are not compared: a line with the protocol and the rule's name counts as present
        // even if it opens other ports.
        return line.find(proto) != std::string_view::npos && line.ends_with(comment);
    });
}

const char* FirewallName(Firewall firewall) { return firewall == Firewall::Ufw ? "ufw" : "nftables"; }

}  // namespace

std::vector<FirewallRule> FirewallRulesFor(const ServicePorts& p) {
    return {
        {"QuorelService",
         {p.phone, p.session, p.processManager, p.emulator},
         {p.phone, p.dsu, p.relay},
         std::chrono::milliseconds(5000)},
        {"QuorelPlayer",
         {p.projectorUdp, p.projectorWhiteboard},
         {p.projectorUdp, p.projectorAudio, p.projectorHeartbeat},
         std::chrono::milliseconds(1000)},
    };
}

FirewallState DetectFirewall(const ProcessRunner& run) {
    platform::RunOptions quiet;
    quiet.captureOutput = true;
    platform::RunOptions untranslated = quiet;
    untranslated.environment = {"LC_ALL=C"};
    const platform::RunResult ufw = run({kUfw, "status"}, untranslated);
    // LC_ALL=C keeps "Status: active" untranslated; rfind(..., 0) tests that the output starts
    // with it.
    if (ufw.exitCode == 0 && ufw.output.rfind("Status: active", 0) == 0) return {Firewall::Ufw, ufw.output};
    const platform::RunResult nft = run({kNft, "list", "tables"}, quiet);
    // The empty state has kind None.
    if (nft.exitCode != 0 || !HasLine(nft.output, "table inet filter")) return {};
    // Without an input chain, nothing is listed and every rule is added (and refused).
    return {Firewall::Nftables, run({kNft, "list", "chain", "inet", "filter", "input"}, quiet).output};
}

std::vector<std::vector<std::string>> RuleCommands(const FirewallState& firewall, const FirewallRule& rule) {
    std::vector<std::vector<std::string>> commands;
    if (firewall.kind == Firewall::None) return commands;
    // Both builders share one signature, so a plain function pointer chooses between them.
    const auto make = firewall.kind == Firewall::Ufw ? UfwAllow : NftAccept;
    // A protocol with no ports gets no command.
    for (const auto& [protocol, ports] : {std::pair{"tcp", &rule.tcpPorts}, std::pair{"udp", &rule.udpPorts}})
        if (!ports->empty() && !HasRule(firewall, protocol, rule.name))
            commands.push_back(make(protocol, *ports, rule.name));
    return commands;
}

void AddFirewallRules(const PrecheckContext& context) {
    const FirewallState firewall = DetectFirewall(context.run);
    if (firewall.kind == Firewall::None) {
        std::fprintf(context.out,
                     "no firewall: ufw is not active and nftables has no inet filter table; no rules added\n");
        return;
    }
    for (const FirewallRule& rule : FirewallRulesFor(context.ports)) {
        const std::vector<std::vector<std::string>> commands = RuleCommands(firewall, rule);
        // A rule with nothing to add also skips the pause.
        if (commands.empty()) continue;
        for (const std::vector<std::string>& command : commands) {
            const platform::RunResult result = context.run(command, {});
            if (result.exitCode != 0)
                std::fprintf(context.out, "%s could not add the rule \"%s\" (%s)\n", FirewallName(firewall.kind),
                             rule.name.c_str(),
                             result.startError ? std::strerror(result.startError) : "the command failed");
        }
        context.sleep(rule.wait);
    }
}

}  // namespace vantric::precheck
