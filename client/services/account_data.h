#pragma once
// What the client keeps on disk that comes from the signed-in account, beside the sign-in
// and the offline cache: the core's configuration (every node's address and credential, in
// its envelope and in any plain copy left over), the core's cache file (the chosen nodes),
// the password those envelopes open with, and the data-protection key when nothing else is
// protected under it. A sign-out leaves none of it, so nothing in the data folder opens to
// an account's node credentials afterwards.
namespace account_data {

// Never fails; what cannot be removed is logged.
void forget();

}  // namespace account_data
