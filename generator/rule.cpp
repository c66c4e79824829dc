#include "generator/rule.h"

#include "generator/placement.h"
#include "generator/text.h"

namespace zeb::generator {
namespace {

const std::map<std::string, Slot> slots{{"own", Slot::own},
                                        {"shared", Slot::shared},
                                        {"alias", Slot::alias},
                                        {"per-layer", Slot::per_layer}};
const std::map<std::string, Loader> loaders{{"ordinary", Loader::ordinary},
                                            {"cluster", Loader::cluster},
                                            {"cluster-core", Loader::cluster_core}};
const std::map<std::string, NullRule> null_rules{
    {"none", NullRule::none}, {"exit", NullRule::exit}, {"fail", NullRule::fail}};
const std::map<std::string, Forward> forwards{
    {"tail", Forward::tail}, {"call", Forward::call}, {"written", Forward::written}};
const std::map<std::string, Arguments> arguments{{"value", Arguments::value},
                                                 {"reference", Arguments::reference},
                                                 {"read", Arguments::read},
                                                 {"read-first", Arguments::read_first}};
const std::map<std::string, Lengths> lengths{{"none", Lengths::none},
                                             {"one", Lengths::one},
                                             {"caller", Lengths::caller},
                                             {"widened", Lengths::widened},
                                             {"checked", Lengths::checked}};
const std::map<std::string, bool Rule::*> clearings{{"arguments", &Rule::clear_arguments},
                                                    {"result", &Rule::clear_result}};

std::int64_t parse_number(const std::string& text) {
    char* end = nullptr;
    const std::int64_t number = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0') {
        throw std::invalid_argument("expected a number, not '" + text + "'");
    }
    return number;
}

// "0 1 1"
std::vector<std::int64_t> parse_numbers(const std::string& text) {
    const auto [first, rest] = cut(text, ' ');
    std::vector<std::int64_t> numbers{parse_number(first)};
    for (const std::string& number : split(rest, ' ')) {
        numbers.push_back(parse_number(number));
    }
    return numbers;
}

// "ModeGuard(int mode)"
Guard parse_guard(const std::string& text, const Types& types) {
    const auto [type, list] = cut(text, '(');
    return {type, parse_parameter(cut(list, ')').first, types)};
}

void set_option(Rule& rule, const std::string& option, const Types& types) {
    const auto [key, value] = cut(option, ' ');
    if (key == "loads") {
        rule.loads = value;
    } else if (key == "slot") {
        rule.slot = look_up(slots, value, key);
    } else if (key == "loader") {
        rule.loader = look_up(loaders, value, key);
    } else if (key == "null") {
        rule.null_rule = look_up(null_rules, value, key);
    } else if (key == "forward") {
        rule.forward = look_up(forwards, value, key);
    } else if (key == "arguments") {
        rule.arguments = look_up(arguments, value, key);
    } else if (key == "lengths") {
        rule.lengths = look_up(lengths, value, key);
    } else if (key == "append") {
        rule.append = parse_numbers(value);
    } else if (key == "clear") {
        rule.*look_up(clearings, value, key) = true;
    } else if (key == "guard") {
        rule.guard = parse_guard(value, types);
    } else {
        throw std::invalid_argument("unknown option '" + key + "'");
    }
}

// "Name", "name" or "NAME"; "Name-v" leaves out the name's leading "v".
std::string expand_field(const std::string& field, std::string name) {
    const auto [form, prefix] = cut(field, '-');
    if (!name.starts_with(prefix)) {
        throw std::invalid_argument("'" + name + "' does not begin with '" + prefix + "'");
    }
    name.erase(0, prefix.size());
    return look_up<std::string>(
        {{"Name", name}, {"name", to_lower(name)}, {"NAME", to_upper(name)}}, form, "field");
}

std::string expand(const std::string& pattern, const std::string& name) {
    if (pattern.find('{') == std::string::npos) {
        return pattern;
    }
    const auto [before, rest] = cut(pattern, '{');
    const auto [field, after] = cut(rest, '}');
    return before + expand_field(field, name) + expand(after, name);
}

// Refuses what the writers would get wrong without a word.
void check(const Export& exported) {
    const auto refuse = [](bool is_wrong, const std::string& fault) {
        if (is_wrong) {
            throw std::invalid_argument(fault);
        }
    };
    for (const std::string& name : exported.names) {
        refuse(!is_identifier(name), "'" + name + "' is no identifier");
    }
    if (exported.is_written()) {
        return;
    }
    const Rule& rule = exported.rule;
    const Kind result = exported.prototype.result;
    const bool adds_words = !exported.appended_words().empty() || rule.lengths == Lengths::checked;
    refuse(exported.prototype.data_suffix.has_value(), "a data object needs 'forward written'");
    refuse(!is_identifier(exported.loaded_name), "a stub needs a name that it 'loads'");
    refuse(exported.prototype.is_variadic && (adds_words || exported.converts() ||
                                              rule.clear_result || rule.forward != Forward::tail),
           "a variadic routine can only be jumped to");
    refuse(exported.converts() && (adds_words || rule.clear_result || rule.slot == Slot::alias),
           "a converting stub cannot append, check lengths, clear its result or have aliases");
    refuse(exported.converts() && rule.lengths == Lengths::widened,
           "a converting stub cannot widen lengths");
    refuse(exported.converts() && (is_floating(result) || words_of(result) > 1),
           "a converting stub returns only an integer or a pointer");
    refuse(rule.guard && result != Kind::none, "a guarded stub returns nothing");
}

} // namespace

Rule parse_rule(const std::string& options, const Types& types) {
    Rule rule;
    for (const std::string& option : split(options, ',')) {
        set_option(rule, option, types);
    }
    return rule;
}

std::vector<Export> apply_rule(const Rule& rule, const std::vector<std::string>& patterns,
                               const Prototype& prototype) {
    std::vector<Export> exports;
    for (const std::string& pattern : patterns) {
        const std::string name = expand(pattern, prototype.name);
        if (exports.empty() || rule.slot != Slot::alias) {
            const std::string loaded_name =
                expand(replace_all(rule.loads, "{spelling}", name), prototype.name);
            exports.push_back({{}, loaded_name, prototype, rule, {}, {}});
        }
        exports.back().names.push_back(name);
        check(exports.back());
    }
    return exports;
}

} // namespace zeb::generator
