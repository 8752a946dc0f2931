/*
 * Finds a configuration's operation table from the variant's alternative index, and defines two
 * operations that several tables share: PCM blocks sent untouched, and a text message read as one
 * JSON value.
 */
#include "asr/provider.hpp"

#include <array>
#include <type_traits>
#include <variant>

#include "support/json_text.hpp"

namespace zorbel::asr {

const ProviderOps& provider_ops(const ASRConfig& config) {
    using Variant = decltype(ASRConfig::variant);
    // Stops the build if the alternatives are reordered or one is added, since the array below is
    // indexed by position.
    static_assert(std::is_same_v<std::variant_alternative_t<0, Variant>, ASRConfig::Baidu> &&
                      std::is_same_v<std::variant_alternative_t<1, Variant>, ASRConfig::ByteDance> &&
                      std::is_same_v<std::variant_alternative_t<2, Variant>, ASRConfig::Tencent> &&
                      std::variant_size_v<Variant> == 3,
                  "one table per alternative, in the configuration's order");
    // Index 0 is Baidu, 1 ByteDance, 2 Tencent.
    static constexpr std::array<const ProviderOps*, 3> tables{&baidu_ops, &bytedance_ops, &tencent_ops};
    return *tables[config.variant.index()];
}

support::Expected<support::Bytes, std::string> pcm_unchanged(support::GzipCompressor&, support::Bytes block) {
    return block;
}

support::Expected<Json, std::string> json_text_result(std::string_view text) {
    return support::parse_json_text(text);
}

}  // namespace zorbel::asr
