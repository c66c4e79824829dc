#include "generator/prototype.h"

#include "generator/text.h"

#include <algorithm>
#include <stdexcept>

namespace zeb::generator {
namespace {

// Parts "const double *x" into its type and its name.
Parameter parse_declarator(const std::string& text) {
    const auto name = std::find_if_not(text.rbegin(), text.rend(), is_word_character).base();
    Parameter declarator{trim(std::string(text.begin(), name)), std::string(name, text.end())};
    if (declarator.type.empty() || !is_identifier(declarator.name) ||
        !std::ranges::all_of(declarator.type,
                             [](char c) { return is_word_character(c) || c == ' ' || c == '*'; })) {
        throw std::invalid_argument("expected a type and a name in '" + text + "'");
    }
    return declarator;
}

std::string without_const(const std::string& type) {
    return trim(replace_word(type, "const", ""));
}

Kind kind_of(const std::string& type, const Types& types) {
    if (without_const(type).ends_with('*')) {
        return Kind::pointer;
    }
    const auto known = types.find(type);
    if (known == types.end()) {
        throw std::invalid_argument("unknown type '" + type + "'");
    }
    return known->second;
}

bool take_qualifier(std::string& type, const std::string& qualifier) {
    const bool is_there = type.starts_with(qualifier + ' ');
    if (is_there) {
        type = trim(type.substr(qualifier.size()));
    }
    return is_there;
}

std::vector<Parameter> parse_parameters(const std::vector<std::string>& texts, const Types& types) {
    std::vector<Parameter> parameters;
    for (const std::string& text : texts) {
        Parameter parameter = parse_parameter(text, types);
        if (std::ranges::count(parameters, parameter.name, &Parameter::name) != 0) {
            throw std::invalid_argument("two parameters are named '" + parameter.name + "'");
        }
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

} // namespace

Parameter parse_parameter(const std::string& text, const Types& types) {
    Parameter parameter = parse_declarator(text);
    parameter.is_optional = take_qualifier(parameter.type, "optional");
    parameter.always_by_value = take_qualifier(parameter.type, "value");
    parameter.kind = kind_of(parameter.type, types);
    if (parameter.kind == Kind::none) {
        throw std::invalid_argument("parameter '" + parameter.name + "' has no value");
    }
    const std::string bare = replace_all(without_const(parameter.type), " ", "");
    parameter.is_character = bare == "char" || bare == "char*";
    return parameter;
}

Prototype parse_prototype(const std::string& text, const Types& types) {
    Prototype prototype;
    auto [head, list] = cut(text, '(');
    if (text.find('(') == std::string::npos) {
        prototype.data_suffix = head.substr(std::min(head.find('['), head.size()));
        head.resize(head.size() - prototype.data_suffix->size());
    }
    const Parameter declarator = parse_declarator(head);
    prototype.name = declarator.name;
    prototype.result_type = declarator.type;
    if (prototype.data_suffix) {
        return prototype;
    }

    prototype.result = kind_of(declarator.type, types);
    if (!list.ends_with(')')) {
        throw std::invalid_argument("expected ')' at the end of the parameters");
    }
    list.pop_back();
    std::vector<std::string> texts = split(list, ',');
    if (std::ssize(texts) != std::ranges::count(list, ',') + 1) {
        throw std::invalid_argument("a parameter is missing; an empty list is written (void)");
    }
    prototype.is_variadic = texts.back() == "...";
    if (prototype.is_variadic || list == "void") {
        texts.pop_back();
    }
    prototype.parameters = parse_parameters(texts, types);
    return prototype;
}

} // namespace zeb::generator
