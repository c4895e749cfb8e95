/*
 * Turns the text of a scene's rooms, actors and cube-links files into records, and adjusts an
 * actor's box and flag from its name. Each reader hands ForEachSceneLine a callback that splits a
 * line into tokens, skips it when there are none and fills one record by token position. Fields go
 * through SceneToken, so a short line still yields a record, with empty or zero fields. A callback
 * that returns false ends the reading, which only the actors reader does.
 */
#include "scene/rhx_scene_lines.h"

#include <rhx/rhx_actor.h>
#include "base/rhx_lines.h"

#include <cmath>

namespace RHX {

const char* const kSiblingSceneActorName = "xActor_gantry_crane";

namespace {

Matrix4x4 SceneMatrix(const std::vector<std::string>& tokens, std::size_t first)
{
    Matrix4x4 m;
    for (int k = 0; k < 16; ++k)
        m[k] = SceneReal(SceneToken(tokens, first + k));
    return m;
}

ActorFileLine::Kind KindOf(const std::string& word)
{
    if (word == "mesh")
        return ActorFileLine::kMesh;
    if (word == "skinned_mesh")
        return ActorFileLine::kSkinnedMesh;
    if (word == "bezier_mesh")
        return ActorFileLine::kBezierMesh;
    if (word == "light")
        return ActorFileLine::kLight;
    if (word == "emitter")
        return ActorFileLine::kEmitter;
    // Unknown words, "_" included, land here. A plain node has no file or material token, so its
    // matrices start right after the kind.
    return ActorFileLine::kPlain;
}

} // namespace

std::vector<RoomLine> ParseRoomsFile(const std::string& text, bool versionFour, LineTally* damaged)
{
    std::vector<RoomLine> out;
    std::size_t number = 0;
    ForEachSceneLine(text, [&](const std::string& line) {
        // Counted before the blank test, so that reported numbers include blank lines.
        ++number;
        const std::vector<std::string> t = SceneTokens(line);
        if (t.empty())
            return true;
        RoomLine r;
        r.node = SceneToken(t, 0);
        r.room = SceneToken(t, 1);
        r.geometry = SceneToken(t, 2);
        r.material = SceneToken(t, 3);
        r.local = SceneMatrix(t, 4);
        if (damaged) {
            // Four names and 16 reals make 20 tokens; the flag word makes 21. A damaged line is
            // only tallied: its record is still stored below.
            bool whole = t.size() == 20 || t.size() == 21;
            for (int k = 0; whole && k < 16; ++k)
                whole = std::isfinite(r.local[k]);
            if (!whole)
                damaged->Add(number);
        }
        if (versionFour)
            r.flags = SceneUnsigned(SceneToken(t, 20));
        out.push_back(r);
        return true;
    });
    return out;
}

std::vector<ActorFileLine> ParseActorsFile(const std::string& text, bool versionFour)
{
    std::vector<ActorFileLine> out;
    ForEachSceneLine(text, [&](const std::string& line) {
        // For an empty std::string, line[0] is the terminating NUL, so this also catches a line
        // without characters. It must come before the token test, which would merely skip such a
        // line.
        if (line[0] == '\0')
            return false;
        const std::vector<std::string> t = SceneTokens(line);
        if (t.empty())
            return true;
        ActorFileLine a;
        a.name = SceneToken(t, 0);
        if (a.name.find("xActor") != std::string::npos && SceneToken(t, 1) == "_") {
            a.actor = true;
            a.kind = ActorFileLine::kActor;
            if (versionFour)
                a.number = SceneUnsigned(SceneToken(t, 3));
            out.push_back(a);
            return true;
        }
        a.parent = SceneToken(t, 1);
        a.kind = KindOf(SceneToken(t, 2));
        // The matrices start at token 3 for a plain node, 4 for a light or emitter and 5 for the
        // mesh kinds. A mesh thus has local in tokens 5 to 20 and base in 21 to 36.
        std::size_t next = 3;
        if (a.kind != ActorFileLine::kPlain)
            a.file = SceneToken(t, next++);
        if (a.kind == ActorFileLine::kMesh || a.kind == ActorFileLine::kSkinnedMesh ||
            a.kind == ActorFileLine::kBezierMesh)
            a.material = SceneToken(t, next++);
        a.local = SceneMatrix(t, next);
        a.base = SceneMatrix(t, next + 16);
        out.push_back(a);
        return true;
    });
    return out;
}

std::vector<CubeLinkLine> ParseCubeLinksFile(const std::string& text)
{
    std::vector<CubeLinkLine> out;
    ForEachSceneLine(text, [&](const std::string& line) {
        const std::vector<std::string> t = SceneTokens(line);
        if (!t.empty())
            out.push_back(CubeLinkLine{SceneToken(t, 0), SceneToken(t, 1)});
        return true;
    });
    return out;
}

void ApplyActorNameRules(Actor& actor)
{
    // The tests are separate ifs on substrings, so effects add up and a later rule overrides an
    // earlier one: "xActor_cave_shadow_car" ends with scale 2, not 1.
    const std::string& name = actor.GetName();
    auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    if (has(kSiblingSceneActorName))
        actor.m_boxMinimum = Vector3D(0.5f, 0.5f, 0.5f);
    if (has("xActor_cave_shadow")) {
        actor.m_boxMinimum = Vector3D(20.0f, 4.0f, 20.0f);
        actor.m_boxScale = Vector3D(1.0f, 1.0f, 1.0f);
    }
    if (has("xActor_tracks_decals") || has("xActor_korrad_decals")) {
        actor.m_boxMinimum = Vector3D(200.0f, 200.0f, 200.0f);
        actor.m_flag = false;
    }
    if (has("steam") || has("dust"))
        actor.m_flag = false;
    if (has("car"))
        actor.m_boxScale = Vector3D(2.0f, 2.0f, 2.0f);
}

} // namespace RHX
