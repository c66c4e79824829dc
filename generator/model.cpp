#include "generator/model.h"

#include <algorithm>

namespace zeb::generator {

std::string Export::slot_symbol() const {
    return rule.slot == Slot::shared ? "zeb_shared_slot_" + loaded_name : "zeb_slot_" + name();
}

std::string Export::request_literal() const {
    const auto byte = [](auto code) { return "\\00" + std::to_string(static_cast<int>(code)); };
    return '"' + byte(rule.loader) + byte(rule.null_rule) + loaded_name + '"';
}

bool Export::reads_references() const {
    return rule.arguments == Arguments::read || rule.arguments == Arguments::read_first;
}

bool Export::converts() const {
    return !is_written() && (reads_references() || rule.guard || rule.slot == Slot::per_layer);
}

bool Export::takes_by_reference(const Parameter& parameter) const {
    return rule.arguments != Arguments::value && parameter.kind != Kind::pointer &&
           !parameter.always_by_value;
}

std::vector<Parameter> Export::forwarded_lengths() const {
    std::vector<Parameter> lengths;
    if (rule.lengths == Lengths::none || rule.lengths == Lengths::one) {
        return lengths;
    }
    // A length is a 32-bit value, declared as a word because gfortran reads all of it.
    for (const Parameter& parameter : prototype.parameters) {
        if (parameter.is_character) {
            lengths.push_back({"size_t", parameter.name + "_length", Kind::int64});
        }
    }
    return lengths;
}

std::vector<Parameter> Export::declared_parameters() const {
    std::vector<Parameter> declared;
    const auto declare = [&](const Parameter& parameter) {
        declared.push_back(
            takes_by_reference(parameter)
                ? Parameter{"const " + parameter.type + " *", parameter.name, Kind::pointer}
                : parameter);
    };
    std::ranges::for_each(prototype.parameters, declare);
    if (rule.guard) {
        declare(rule.guard->parameter);
    }
    std::ranges::copy(forwarded_lengths(), std::back_inserter(declared));
    return declared;
}

std::vector<std::int64_t> Export::appended_words() const {
    std::vector<std::int64_t> words = rule.append;
    if (rule.lengths == Lengths::one) {
        words.insert(words.end(),
                     std::ranges::count_if(prototype.parameters, &Parameter::is_character), 1);
    }
    return words;
}

} // namespace zeb::generator
