#include <rhx/rhx_actor.h>
#include <rhx/rhx_emitter.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_keytree.h>
#include "world/rhx_wave_emitter.h"

// Kept apart from the rest of the actor: it needs the deliverable's emitter
// factory, so only modules that load scenes link it.

namespace RHX {

void Actor::InitSootEmitters(const char* path)
{
    if (!m_root)
        return;
    std::vector<Node*> sources;
    m_root->CollectByType(sources, EMITTER2);
    for (Node* node : sources) {
        AnimatedEmitter* soot = AnimatedEmitter::Create("soot", EMITTER2, node, this);
        if (_emitter* wave = dynamic_cast<_emitter*>(soot))
            wave->ApplySootPreset();
        const auto* source = dynamic_cast<const AnimatedEmitter*>(node);
        if (!source || !source->HasRateTrack())
            continue;
        AssetFile file(std::string(path ? path : "") + "animations/" + source->m_rateTrackName);
        _key_node* track = nullptr;
        _key_node::Load(track, file);
        soot->SetRateTrack(track);
        file.Close();
    }
}

} // namespace RHX
