// What the harness dumps of the identity panel: its status, fields (the passphrase by length
// only), the connection plate's text and the account the session shows.
#include <nlohmann/json.hpp>

#include "game/hud.h"
#include "game/identity_panel/identity_panel.h"
#include "korrin/korrin.h"
#include "tools/harness/dump.h"

namespace harness {

// The system runs in Last after harness.state, so it writes into the object that system has just
// filled, and it replaces "menu.identity" whole every frame.
void addIdentityState(korrin::App& app, nlohmann::json* out) {
  app.AddSystems(korrin::Last,
                 korrin::Fn1([out](korrin::Res<game::menu>* m) {
                   const game::menu* pages = m->TryGet();
                   // The panel is null when there is no menu resource or its identity page is of
                   // another type; then only "exists": false and the disconnected plate are
                   // written.
                   const auto* panel =
                       pages ? dynamic_cast<const game::identityPanelImpl*>(pages->identity.get()) : nullptr;
                   const bool active = panel != nullptr && panel->connected();
                   nlohmann::json id = {
                       {"exists", panel != nullptr},
                       {"plate", game::connectionText(active, active ? panel->latencyMs() : 0).text}};
                   if (panel != nullptr) {
                     id["state"] = std::string(panel->state());
                     id["message"] = panel->message;
                     id["failed"] = panel->failed;
                     id["busy"] = panel->busy;
                     // Only the passphrase's length goes out, so the dump never holds its text;
                     // the other three fields are written as they stand.
                     id["passphraseLength"] = panel->fields[0].size();
                     id["keyFile"] = panel->fields[1];
                     id["email"] = panel->fields[2];
                     id["displayName"] = panel->fields[3];
                     id["accountID"] = identity::BackupID(panel->backup);
                     id["latencyMs"] = panel->latencyMs();
                     if (panel->session) {
                       // "account" appears only when a session exists and it has details to give.
                       if (auto d = panel->session->Details())
                         id["account"] = {{"id", d->ID},
                                          {"revision", d->Revision},
                                          {"email", d->Email},
                                          {"displayName", d->DisplayName}};
                     }
                   }
                   (*out)["menu"]["identity"] = id;
                 })
                     .Named("harness.identity")
                     .After("harness.state"));
}

}  // namespace harness
