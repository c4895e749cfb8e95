#pragma once
// The scene handler: one loaded scene and everything in it. Process_Load
// reads a scene folder in a fixed order: the settings XML, the built-in
// effect materials and geometries of the scene's version, the scene-wide
// tracks, the actors, rooms, portals and environment maps, then places the
// actors once at time 0 and calls AfterLoad. Its answer is 0 or the code of
// the step that stopped it (3: a present exposure or camera-index track that
// cannot be read; 24: the OS object asked to stop). A missing settings XML
// throws RHX::FileNotExistsException out of Process_Load.
//
// The scene version comes from a tag in the scene file name: "_vellit." 0,
// "_korrad." 1, "_3." 2, "_31." 3, "_4." 4, "_vdb." 5 (the first found in
// that order); without one the version stays as it was, 6 on a fresh
// handler, which counts as "4 or later" and "above 0" everywhere.
//
// A subclass supplies the texture and mesh factories, which must live as
// long as the handler. Materials, lights and emitters are made through the
// creation functions the deliverable defines (Material::Create, ...).
//
// Every file is opened by relative name through the engine file access;
// scene text files are looked up under the secondary data path, then the
// data path (both scene settings), each joined to the name as it stands.
// Reals in scene files are read in the classic locale whatever the user's.
//
// Ownership: the handler owns every list marked owned below and frees them
// in its destructor; the built-in slots, the built-in geometry slots and the
// crosshair actor only point into those lists. No locks: one thread loads,
// one thread at a time animates.

#include <rhx/rhx_camera_tracks.h>
#include <rhx/rhx_math.h>
#include <rhx/rhx_mesh3.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace RHX {

class Actor;
class AnimatedEmitter;
class AssetFile;
class Camera2;
class Image2D;
class Light;
class Material;
class Mesh;
class MeshInstanceOwner2;
class Node;
class Texture;
class TextureFactory;
class XPortal;
class XRoom;
class XRoomConnection;
struct _key_node;

// One mesh line of an actor, kept until the actor's lines end.
struct MeshToActorRef {
    Node* parent = nullptr; // none when the parent was not found
    Mesh* mesh = nullptr;
    std::string fileName;
    std::string material;
    bool bezier = false;
};

class CubeEnvMapDescriptor {
public:
    CubeEnvMapDescriptor() = default;
    CubeEnvMapDescriptor(const std::string& name_, const Vector3D& position_)
        : name(name_), position(position_)
    {
    }
    virtual ~CubeEnvMapDescriptor() = default;
    CubeEnvMapDescriptor(const CubeEnvMapDescriptor&) = default;
    CubeEnvMapDescriptor& operator=(const CubeEnvMapDescriptor&) = default;

    std::string name;
    Vector3D position;
    Vector3D colours[6];
};

// The engine-wide ETC1 decoding target that SetTextureType names; nothing
// decodes with it here.
struct ETC1DecodeTarget {
    std::int32_t first = 0;
    std::int32_t second = 0;
};
ETC1DecodeTarget GetETC1DecodeTarget();

class SceneHandler {
public:
    enum BuiltInMaterial {
        kTorch,
        kGlow,
        kShadowCaster,
        kShadowReceiver,
        kOmniLight,
        kPlanarReflection,
        kLensFlare,
        kEnvMapGen,
        kSmoke,
        kSteam,
        kMotionBlur,
        kInstancedFire,
        kInstancedSmoke,
        kInstancedSpark,
        kBuiltInMaterials
    };
    static constexpr int kCameraTracks = 32;
    enum CameraTrack { kCameraPosition, kCameraOrientation, kCameraFov, kCameraFocus };

    SceneHandler();
    SceneHandler(const SceneHandler&) = delete;
    SceneHandler& operator=(const SceneHandler&) = delete;

    // Called once at the end of Process_Load; the base does nothing.
    virtual void AfterLoad() {}
    virtual TextureFactory* GetTextureFactory() = 0;
    virtual MeshFactory* GetMeshFactory() = 0;
    virtual ~SceneHandler();
    // The per-frame scene update at the current time: camera (tracks or
    // free camera), actors at the current and the previous frame (5 ms
    // earlier), skinning, emitters, video materials.
    virtual void Animate();

    // The whole load; 0 or the code of the step that stopped it.
    unsigned Process_Load(unsigned capacity, const char* sceneFile);
    // Settings and scene data only (versions from "_vellit.", "_korrad.",
    // "_mlt." and "_cornell."); no built-ins, no pose, no AfterLoad.
    unsigned Process_Load(int ignored, const char* sceneFile, int mode);
    // The scene-data steps; mode 1 stops after the actors. A step that the
    // OS object stopped answers its stop code and no later step runs; an
    // exception of a step while the OS object asks to stop gives the stop
    // code too (a stop wins over an error raised after it).
    unsigned LoadSceneData(int mode);

    // Reads the settings XML into the members marked "setting" below.
    void LoadSceneSettings(const char* sceneFile);
    // Applies one setting (the element's tag and text).
    void ReadSceneSetting(const std::string& key, const char* text);

    // The material of that name, loaded from its files on first use; when
    // no file is found, the first material of the list, or null while the
    // list is empty.
    Material* GetMaterial(const char* name);
    // Fills material from "materials/" or "engine_materials/" + name (or
    // "materials/missing_mat"); false when no material file opened. A
    // material or configuration file of more than kMaxMaterialFileLines
    // lines throws std::runtime_error naming it.
    bool LoadMaterial(Material* material, const char* name);
    // Reads path + ".cfg" into material; false when it does not exist.
    bool ParseMaterialConfig(Material* material, const std::string& path);
    // One texture line; false when its first token names no slot.
    bool ReadMaterialTexture(Material* material, const std::vector<std::string>& tokens);
    // The first of (name with its last three characters made "pvr", name)
    // found as folder + candidate by OpenSceneFile; true with the full name
    // in resolved, else false with resolved unchanged.
    bool ResolveImagePath(const std::string& name, const std::string& folder, std::string& resolved);
    // "ETC1to565" and "ETC1to888" select "ETC1" with a decoding target;
    // any other text is taken as it is.
    void SetTextureType(const std::string& type);
    // The picture data path + images folder + name, shared by name; null for
    // "-". The handler does not own the images.
    Image2D* LoadImageByName(const char* name);
    // The name-fragment rules for materials without a configuration.
    void ApplyAssetRules(Material* material);
    // Looks name up under the secondary data path, then the data path: the
    // first that exists goes to resolved (when given) and, unless
    // existsOnly, is opened; the caller owns the file. Null otherwise.
    AssetFile* OpenSceneFile(const std::string& name, std::string* resolved = nullptr,
                             bool existsOnly = false);
    // Loads the key tree "animations/" + name (name unchanged when it holds
    // "animations/") into track; false when it is not found or damaged.
    bool LoadTrack(_key_node*& track, const std::string& name);

    // The built-in effects; each returns the new material (null for a shadow
    // method without one) with its textures in the texture list.
    Material* CreateTorchMaterial();
    Material* CreateGlowMaterial();
    Material* CreateShadowCasterMaterial();
    Material* CreateShadowReceiverMaterial();
    Material* CreateOmniLightMaterial();
    Material* CreatePlanarReflectionMaterial(const char* dataPath);
    Material* CreateLensFlareMaterial();
    Material* CreateEnvMapGenMaterial();
    Material* CreateSmokeMaterial();
    Material* CreateSteamMaterial();
    // A flickerless glow billboard under light, owned through actor.
    void CreateLightGlow(Light* light, Actor* actor);

    // "images_" + texture type + "/", and that + "envmaps/".
    std::string ImagesPath() const;
    std::string EnvMapsPath() const;
    void SetProgress(float progress);

    // Members in the order of the scene's description; "setting" marks the
    // members the settings XML sets (with its key).
    bool m_softShadows = false;        // setting soft_shadow_enabled
    std::string m_shadowMethod;        // setting shadow_method
    bool m_displacementEnabled = true; // gates the displacement opacity modes
    bool m_freeCamera = false;
    std::int32_t m_playTime = 0; // setting play_time, above 0
    std::uint32_t m_currentTime = 0;
    Camera2* m_activeCamera = nullptr;
    Camera2* m_freeCameraObject = nullptr; // owned
    Camera2* m_animatedCamera = nullptr;   // owned
    float m_nearPlane = 0.001f;
    float m_farPlane = 100.0f;
    std::int32_t m_viewportWidth = 512;
    std::int32_t m_viewportHeight = 512;
    float m_focusDistance = 0.0f;
    Vector3D m_backgroundColor;                // setting background_color
    float m_fogDensity = 0.0f;                 // setting fog_density
    Vector3D m_lightDir{0.0f, 1.0f, 0.0f};     // setting light_dir
    Vector3D m_lightDirCopy{0.0f, 1.0f, 0.0f}; // with light_dir
    Vector3D m_lightColor;                     // setting light_color
    float m_cameraNear = 1.0f;                 // setting camera_near
    float m_animationMultiplier = 1.0f;        // setting animation_multiplier
    std::uint32_t m_frameCounter = 0;
    bool m_colorTextureIsSRGB = false; // setting color_texture_is_srgb
    bool m_depthOfField = false;       // setting depth_of_field_enabled
    bool m_torches = false;            // setting torches_enabled
    FreeCamera m_fpsCam;               // position: setting camera_position
    std::vector<CubeEnvMapDescriptor> m_envMaps;
    std::vector<Mesh3*> m_geometries;                  // owned
    std::vector<Material*> m_materials;                // owned
    std::vector<Texture*> m_textures;                  // owned
    std::vector<Image2D*> m_images;                    // not owned
    std::vector<Mesh*> m_skyMeshes;                    // owned
    std::vector<XRoom*> m_rooms;                       // owned
    std::vector<XRoomConnection*> m_roomConnections;   // owned
    std::vector<XPortal*> m_portals;                   // owned
    std::string m_portalsFile;                         // full name when read
    std::string m_skippedPortalLines;                  // its short lines named
    std::vector<Actor*> m_actors;                      // owned
    std::vector<MeshInstanceOwner2*> m_instanceOwners; // owned
    std::vector<Mesh*> m_occluders;                    // owned
    std::uint8_t** m_roomVisibility = nullptr;         // owned, one row per room
    Mesh* m_lensFlareMesh = nullptr;                   // owned
    Material* m_builtIn[kBuiltInMaterials] = {};
    Actor* m_crosshairActor = nullptr;
    std::string m_dataPath; // setting datapath
    std::string m_textureType;
    float m_fpsCamFov = 60.0f;                        // setting fps_cam_fov, (0, 179]
    std::int32_t m_envMapSize = 64;                   // setting envmap_size, above 0
    std::int32_t m_shadowMapSize = 0;                 // setting shadowmap_size, above 0
    std::int32_t m_numShadows = 0;                    // setting num_shadows
    _key_node* m_exposureTrack = nullptr;             // owned
    _key_node* m_cameraIndexTrack = nullptr;          // owned
    _key_node* m_cameraTracks[4][kCameraTracks] = {}; // owned
    Mesh3* m_sparkGeometry = nullptr;
    Mesh3* m_billboardGeometry = nullptr;
    Mesh3* m_particleGeometry = nullptr;
    AABB m_sceneBounds;
    Matrix4x4 m_topViewProjection;
    std::int32_t m_version = 6;
    bool loadTextures = true; // false: texture lines load no pictures
    Matrix4x4 m_prevViewProjection;
    bool m_motionBlur = false; // setting mblur_enabled
    std::uint32_t m_jointsPerBatch = 32;
    std::set<Material*> m_videoMaterials;
    float* m_progress = nullptr;     // not owned
    std::string m_secondaryDataPath; // setting secondary_datapath

    // The most rooms a rooms file may name: the visibility matrix holds one
    // byte per pair (16 MiB at the limit); the shipped scenes have 6.
    static constexpr std::size_t kMaxRooms = 4096;
    // The most lines (blank ones included) of each scene line file; a
    // longer file is refused before it is parsed, with a std::runtime_error
    // naming it ("<file>: more than N lines"). Far above the shipped scene's
    // files (at most 18 lines, rooms.txt); a line is at most 4095 bytes, so
    // each bound also bounds the bytes parsed (64 MiB for rooms.txt).
    static constexpr std::size_t kMaxRoomsLines = 16384;        // shipped 18
    static constexpr std::size_t kMaxActorsLines = 16384;       // shipped 16
    static constexpr std::size_t kMaxPortalsLines = 4096;       // shipped 4
    static constexpr std::size_t kMaxEnvMapsLines = 4096;       // shipped 3
    static constexpr std::size_t kMaxCubeLinksLines = 4096;     // shipped 3
    static constexpr std::size_t kMaxCubeMapColorsLines = 4096; // shipped 3
    static constexpr std::size_t kMaxTorchLightsLines = 4096;   // lights.txt of version 0; none shipped
    // emitters/ and lights/ files, one setting a line.
    static constexpr std::size_t kMaxSettingFileLines = 256; // shipped 11
    // materials/ files and their .cfg files (a line ends after its line
    // feed, so a final line feed starts no line).
    static constexpr std::size_t kMaxMaterialFileLines = 256; // shipped 4
    // The most log lines that the reader of one scene line file writes
    // (EngineLogLimit: one more line counts the rest), whatever the lines
    // it reads; the shipped scene's readers write at most one.
    static constexpr std::size_t kMaxReaderLogLines = 16;

    // The three text-file readers of the rooms, actors and cube links.
    // Every mesh node they leave in a list has a geometry: a rooms line
    // without one is dropped, an actor mesh node without one leaves its
    // actor's mesh list and stays in the tree as a transform. Nodes of an
    // actor that end outside its tree (a missing parent, a replaced root)
    // are freed when the actor is finished. An actor node line deeper than
    // kMaxNodeDepth below its root is dropped with the lines below it (one
    // log line counts them). A rooms file naming more than kMaxRooms rooms,
    // or with lines that do not hold a node's fields (ParseRoomsFile's
    // damaged lines), throws std::runtime_error with its full name (the
    // first LineTally::kNamedLines such lines and their count) before any
    // line is used.
    // An exception of the file layer passes through LoadActors and
    // FinishActorMeshes after the actor being read has been freed.
    unsigned LoadActors();
    unsigned LoadRooms();
    unsigned LoadCubeLinks();

    // The geometry of "meshes/" (or "bezier_meshes/") + name, shared by
    // its resolved file name: a further load of the same file adds one
    // reference. Null when the file is missing (logged unless the name
    // holds "lod/") or refused (logged with the file's name and reason).
    // Joints of a skinned file are looked up below actor's root.
    Mesh3* LoadMesh(const std::string& name, Node* parent, Actor* actor, bool bezier);
    // Gives the pending mesh nodes their geometries and materials, fits
    // skinned ones to the joint budget, frees the nodes in outside that
    // ended in no tree, then keeps the actor (with its soot emitters) when
    // it has a root node and deletes it otherwise. Empties both lists. After
    // a stop of the OS object (stop: its code when it asked already) the
    // remaining nodes get no geometry: the answer is the stop code, 0
    // without one.
    unsigned FinishActorMeshes(Actor* actor, std::vector<MeshToActorRef>& records,
                               std::vector<Node*>& outside, unsigned stop = 0);
    // Version-4 instancing of a room mesh node (shared geometries only).
    void AddToInstanceGroup(Mesh* node);
    // From "emitters/" + name and "lights/" + name; null (with a line on
    // standard output) when the file is missing.
    AnimatedEmitter* LoadEmitter(const std::string& name, Node* parent, Actor* actor);
    Light* LoadLight(const std::string& name, Node* parent, Actor* actor);

    // The camera tracks at time (ms): translation and rotation multiplied
    // into matrix, the field of view and the focus point. Reads only.
    void AnimateCamera(std::uint32_t time, Matrix4x4& matrix, float& fov, Vector3D& focus) const;
    // The free-camera controls (angles in degrees); ToggleFreeCamera
    // switches between the free camera and the tracks, the free camera
    // starting where the animated camera was.
    void MoveForward(float distance);
    void MoveSideways(float distance);
    void MoveUp(float distance);
    void Yaw(float degrees);
    void Pitch(float degrees);
    void ToggleFreeCamera();

    // Room links. Rooms are found by name, the last of a repeated name.
    // ConnectRooms adds the connection first-second to the scene and to
    // both rooms unless a room is missing or the two are linked already (in
    // either order); with a portal name it goes through the first portal of
    // that name, which then takes the two rooms as its sides. When the
    // scene has no such portal it throws std::runtime_error: "Missing
    // portals.txt" when no portals file was read, else the file's full name,
    // the portal's and the lines that LoadPortals skipped (the first
    // LineTally::kNamedLines and their count).
    void ConnectRooms(const char* first, const char* second, const char* portal);
    // Sets the visibility entry [from][to]; entries are never cleared.
    void SetRoomVisible(const char* from, const char* to);
    // The last room whose box strictly contains point, or null.
    XRoom* FindRoomAt(const Vector3D& point) const;
    // True for a null room, and when no room contains the box's centre;
    // else whether room's visibility row has one of the rooms that a walk
    // from that room reaches within the box.
    bool IsBoxVisibleFromRoom(const XRoom* room, const AABB& box) const;
    // The name of the scene version 0 to 5; "invalid" (logged) otherwise.
    std::string GetVersionStr() const;

    // The scene-data steps after the rooms, in load order. A missing file
    // skips its step; short lines are skipped, the first
    // LineTally::kNamedLines of a file logged one by one and the rest in one
    // line with their count. Each step (and each of the three text-file
    // readers above) answers the OS object's stop code as soon as it asks to
    // stop, leaving the rest of its file unread, and 0 otherwise.
    unsigned LoadPortals();
    unsigned LoadEnvMaps();
    unsigned LoadCubeMapColors();
    // The fixed links of versions 0 to 3 (may throw as ConnectRooms).
    void ConnectFixedRooms();
    // Torch actors from version 0's "lights.txt": every light that is not
    // parallel and not black.
    unsigned CreateTorches();
    // Every geometry's texture coordinates 0 times its texture scale.
    unsigned ApplyTextureScales();
    // The top-view matrix: ortho of the scene bounds x bias x a 90 degree
    // turn about x.
    void ComputeTopViewProjection();

private:
    // The whole text of a scene file found by OpenSceneFile (its full name
    // in resolved, when given); false when there is none. A text of more
    // than maxLines lines throws std::runtime_error naming the file.
    bool ReadSceneText(const std::string& name, std::size_t maxLines, std::string& text,
                       std::string* resolved = nullptr);
    // Frees the rooms, room connections, portals and instance owners.
    void FreeRoomLists();

    unsigned LoadSceneSteps(int mode);
    unsigned LoadSceneTracks();
    unsigned PlaceActors();
    // A built-in material: its pictures (kind 2, no flags) in their slots
    // and the texture list (a picture that cannot be loaded leaves its slot
    // empty), then the asset-name rules.
    struct BuiltInPicture {
        int slot;
        std::string name;
    };
    Material* MakeBuiltIn(const char* name, std::initializer_list<BuiltInPicture> pictures);
    Mesh3* CreateBuiltInGeometry(const char* name, float threshold);
    void CreateBuiltIns();
    void ApplyMaterialLines(Material* material, const std::string& path, const char* text,
                            std::int32_t length, bool config);
};

// The scene version of a file name for the main load (-1: no tag).
std::int32_t SceneVersionOf(const char* sceneFile);

} // namespace RHX
