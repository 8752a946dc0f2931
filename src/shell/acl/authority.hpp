// The shell's access authority: admits or refuses each page call by the compiled grants. A check is
// one ordered-map lookup and a walk over that key's grants; it allocates nothing unless it refuses.
#pragma once

#include <iterator>

#include "shell/access.hpp"
#include "shell/acl/policy.hpp"

namespace zorbel::shell::acl {

// The grants of one key that admit one caller, in list order. A view: valid while the authority is.
class AdmittingGrants {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CommandGrant;
        using difference_type = std::ptrdiff_t;
        using pointer = const CommandGrant*;
        using reference = const CommandGrant&;
        iterator() = default;
        iterator(const CommandGrant* at, const CommandGrant* end, const Caller* caller,
                 const std::optional<ParsedUrl>* url)
            : at_(at), end_(end), caller_(caller), url_(url) { skip(); }
        reference operator*() const { return *at_; }
        pointer operator->() const { return at_; }
        iterator& operator++() { ++at_; skip(); return *this; }
        iterator operator++(int) { auto old = *this; ++*this; return old; }
        bool operator==(const iterator& o) const { return at_ == o.at_; }

    private:
        void skip() { while (at_ != end_ && !at_->admits(*caller_, *url_)) ++at_; }
        const CommandGrant* at_ = nullptr;
        const CommandGrant* end_ = nullptr;
        const Caller* caller_ = nullptr;
        const std::optional<ParsedUrl>* url_ = nullptr;
    };

    AdmittingGrants() = default;
    AdmittingGrants(std::span<const CommandGrant> grants, const Caller& caller)
        : grants_(grants), caller_(&caller), url_(ParsedUrl::parse(caller.url)) {}
    // The iterators point into this view: keep it alive while iterating.
    iterator begin() const { return {grants_.data(), grants_.data() + grants_.size(), caller_, &url_}; }
    iterator end() const { auto e = grants_.data() + grants_.size(); return {e, e, caller_, &url_}; }
    bool empty() const { return begin() == end(); }

private:
    std::span<const CommandGrant> grants_;
    const Caller* caller_ = nullptr;
    std::optional<ParsedUrl> url_;
};

class CompiledAuthority final : public Authority {
public:
    CompiledAuthority(ManifestMap manifests, AccessPolicy policy);

    // Refuses with "Command <key> not allowed by ACL". An admitted call carries the scope that its
    // first admitting grant names, else its plugin's global scope, else none.
    support::Expected<Admission, std::string> check(std::string_view key, const Caller& caller) const override;

    // The grants that admit `caller` to `key` (empty when refused). `caller` must outlive the view.
    AdmittingGrants admitting(std::string_view key, const Caller& caller) const noexcept;
    bool admits(std::string_view key, const Caller& caller) const noexcept;

    // The scope entries that the admitting grants name, then the plugin's global entries.
    std::vector<const ScopeEntries*> scopes_for(std::string_view key, const Caller& caller) const;

    const ManifestMap& manifests() const noexcept { return manifests_; }
    const AccessPolicy& policy() const noexcept { return policy_; }

private:
    ManifestMap manifests_;
    AccessPolicy policy_;
};

}  // namespace zorbel::shell::acl
