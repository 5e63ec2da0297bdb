// The EGL object model on its own: attribute lists, the context API rule, display lookups and
// the state trackers a context owns.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <vector>

#include "trace/egl/Context.h"
#include "trace/egl/Display.h"
#include "trace/egl/Helpers.h"
#include "trace/egl/Image.h"
#include "trace/egl/Surface.h"
#include "trace/egl/Sync.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles2/Es2ContextState.h"

namespace {

void* H(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(EglAttributeList, CountsUpToTheFirstNoneAtAnAttributePosition) {
  struct Case {
    std::vector<int> list;
    uint32_t count;
  };
  const Case cases[] = {
      {{EGL_NONE}, 1},
      {{EGL_WIDTH, 16, EGL_NONE}, 3},
      {{EGL_WIDTH, EGL_NONE, EGL_NONE}, 3},  // a value equal to EGL_NONE does not end the list
      {{EGL_WIDTH, EGL_NONE, EGL_HEIGHT, EGL_NONE, EGL_NONE}, 5},
      {{EGL_WIDTH, 1, EGL_HEIGHT, 2, EGL_NONE, 99, 98}, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.count, egl::attributeCount(c.list.data()));
    egl::AttributeList<int> copy(c.list.data());
    EXPECT_EQ(std::vector<int>(c.list.begin(), c.list.begin() + c.count), copy);
  }
  EXPECT_EQ(0u, egl::attributeCount<int>(nullptr));
  egl::AttributeList<int> none(nullptr);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(nullptr, none.list());

  const long attribs[] = {EGL_WIDTH, EGL_NONE, EGL_NONE};
  EXPECT_EQ(3u, egl::attributeCount(attribs));
  egl::AttributeList<long> longCopy(attribs);
  EXPECT_EQ((std::vector<long>{EGL_WIDTH, EGL_NONE, EGL_NONE}), longCopy);
}

// The walk stops at a bound far above any legal list; a list that reaches it ends there.
TEST(EglAttributeList, UnterminatedListsEndAtTheBound) {
  const size_t pairs = egl::kMaxAttributePairs;
  // The longest list the bound admits whole: pairs - 1 pairs and the terminator.
  std::vector<int> legal;
  for (size_t i = 0; i + 1 < pairs; ++i) {
    legal.push_back(EGL_WIDTH);
    legal.push_back(static_cast<int>(i));
  }
  legal.push_back(EGL_NONE);
  EXPECT_EQ(legal.size(), egl::attributeCount(legal.data()));
  EXPECT_EQ(legal, egl::AttributeList<int>(legal.data()));

  // No EGL_NONE within the bound: counted up to the bound, and the copy gets a terminator of
  // its own. The storage behind the bound exists, so a walk past it is caught by ASan.
  std::vector<int> unterminated(2 * pairs + 16, EGL_WIDTH);
  EXPECT_EQ(2 * pairs, egl::attributeCount(unterminated.data()));
  egl::AttributeList<int> copy(unterminated.data());
  ASSERT_EQ(2 * pairs + 1, copy.size());
  EXPECT_EQ(EGL_NONE, copy.back());
  EXPECT_EQ(1u, egl::extractContextApi(nullptr, unterminated.data()));
}

TEST(EglContextApi, FollowsTheRequestedVersionAndTheConfigRenderableType) {
  const int kMajor = EGL_CONTEXT_MAJOR_VERSION, kMinor = EGL_CONTEXT_MINOR_VERSION;
  struct Case {
    std::vector<int> context;  // empty: none
    int renderable;            // 0: no configuration list; -1: a list without the attribute
    unsigned api;
  };
  const Case cases[] = {
      {{}, 0x44, 1},
      {{EGL_NONE}, 0x44, 1},
      {{EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE}, 0x44, 1},
      {{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}, 0x44, 2},  // until the driver gives more
      {{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}, 0x40, 2},
      {{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}, 0x4, 2},
      {{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}, 0x1, 1},
      {{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}, 0, 1},
      {{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}, -1, 1},
      {{EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE}, 0x4, 2},
      {{kMajor, 3, kMinor, 1, EGL_NONE}, 0x40, 4},
      {{kMajor, 3, kMinor, 2, EGL_NONE}, 0x40, 5},
      {{kMajor, 3, kMinor, 7, EGL_NONE}, 0x40, 5},
      {{kMajor, 3, kMinor, -1, EGL_NONE}, 0x40, 5},  // compared unsigned
      {{kMinor, 1, kMajor, 3, EGL_NONE}, 0x44, 4},
      {{kMinor, 2, EGL_NONE}, 0x44, 1},                                   // major defaults to 1
      {{kMajor, EGL_NONE, EGL_NONE}, 0x44, 1},                            // a major of EGL_NONE
      {{EGL_CONTEXT_FLAGS_KHR, 0, kMajor, 3, EGL_NONE}, 0x40, 3},        // other attributes skipped
      {{kMajor, 3, kMinor, 1, kMinor, 2, EGL_NONE}, 0x40, 4},            // stops once both are seen
  };
  for (const Case& c : cases) {
    std::vector<int> config;
    if (c.renderable > 0) config = {EGL_RED_SIZE, 8, EGL_RENDERABLE_TYPE, c.renderable, EGL_NONE};
    if (c.renderable < 0) config = {EGL_RED_SIZE, 8, EGL_NONE};
    const int* contextList = c.context.empty() ? nullptr : c.context.data();
    const int* configList = config.empty() ? nullptr : config.data();
    EXPECT_EQ(c.api, egl::extractContextApi(configList, contextList))
        << "renderable " << c.renderable << ", context list of " << c.context.size();
  }
  const int configStartingWithNone[] = {EGL_NONE, EGL_RENDERABLE_TYPE, 0x40, EGL_NONE};
  const int version2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EXPECT_EQ(1u, egl::extractContextApi(configStartingWithNone, version2));
}

// The API number of the driver's GL_VERSION text, which models a context from its first
// make-current on.
TEST(EglContextApi, FollowsTheVersionTextOfTheDriver) {
  const struct {
    const char* text;
    unsigned api;
  } cases[] = {
      {"OpenGL ES 2.0 Mesa 22.3.6", 2}, {"OpenGL ES 3.0 V@415.0", 3},   {"OpenGL ES 3.1", 4},
      {"OpenGL ES 3.2 Mesa 22.3.6", 5}, {"OpenGL ES 3.3", 5},           {"OpenGL ES 4.0", 5},
      {"OpenGL ES 10.0", 5},            {"OpenGL ES-CM 1.1 Mesa", 1},    {"OpenGL ES-CL 1.0", 1},
      {"4.6 (Core Profile) Mesa", 0},   {"OpenGL 4.6", 0},               {"OpenGL ES", 0},
      {"OpenGL ES 3", 0},               {"OpenGL ES x.y", 0},           {"", 0},
      {nullptr, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.api, egl::apiOfVersionString(c.text)) << (c.text ? c.text : "null");
}

// A context made without a configuration: the API an OpenGL ES 3 configuration would give it
// where the display offers one, else the API its version asks for.
TEST(EglContextApi, WithoutAConfigurationFollowsWhatTheDisplayOffers) {
  const int kMajor = EGL_CONTEXT_MAJOR_VERSION, kMinor = EGL_CONTEXT_MINOR_VERSION;
  struct Case {
    std::vector<int> context;  // empty: none
    bool displayOffersEs3;
    unsigned api;
  };
  const Case cases[] = {
      {{}, true, 1},
      {{EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE}, true, 1},
      {{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}, true, 2},
      {{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}, false, 2},
      {{kMajor, 3, EGL_NONE}, true, 3},
      {{kMajor, 3, EGL_NONE}, false, 3},
      {{kMajor, 3, kMinor, 1, EGL_NONE}, true, 4},
      {{kMajor, 3, kMinor, 2, EGL_NONE}, false, 5},
  };
  for (const Case& c : cases) {
    const int* contextList = c.context.empty() ? nullptr : c.context.data();
    EXPECT_EQ(c.api, egl::noConfigContextApi(contextList, c.displayOffersEs3))
        << "context list of " << c.context.size() << ", OpenGL ES 3 offered " << c.displayOffersEs3;
  }
  // The model of such a context keeps the empty configuration list it was given.
  const int version3[] = {kMajor, 3, EGL_NONE};
  egl::AttributeList<int> noList;
  noList.assign({EGL_NONE});
  egl::Context context(H(1), H(2), nullptr, nullptr, EGL_OPENGL_ES_API, version3, noList, true);
  EXPECT_EQ(3u, context.api);
  ASSERT_NE(nullptr, context.es2State);
  EXPECT_EQ(noList, context.configAttributes);
}

// A refused list is counted to the first EGL_NONE in either place of a pair: the driver read no
// further. The lists are exactly as long as written, so a walk past them is caught by ASan.
TEST(EglAttributeList, RefusedListsEndAtTheFirstNoneInEitherPlace) {
  const struct {
    std::vector<int> list;
    uint32_t refused, accepted;  // the accepted count only where the list is terminated
  } cases[] = {
      {{static_cast<int>(0xffff0000u), EGL_NONE}, 2, 0},
      {{EGL_NONE}, 1, 1},
      {{EGL_WIDTH, EGL_NONE, EGL_NONE}, 2, 3},
      {{EGL_WIDTH, 4, EGL_HEIGHT, 8, EGL_NONE}, 5, 5},
  };
  for (const auto& c : cases) {
    std::vector<int> exact(c.list);
    exact.shrink_to_fit();
    EXPECT_EQ(c.refused, egl::refusedAttributeCount(exact.data())) << exact.size();
    if (c.accepted) {
      EXPECT_EQ(c.accepted, egl::attributeCount(exact.data())) << exact.size();
    }
  }
  EXPECT_EQ(0u, egl::refusedAttributeCount(static_cast<const int*>(nullptr)));
}

TEST(EglContextModel, BuildsTheTrackerOfItsApiAndKeepsItsLists) {
  const int version2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const int version3[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
  egl::AttributeList<int> es3Config;
  es3Config.assign({EGL_RENDERABLE_TYPE, 0x45, EGL_NONE});

  egl::Context es1(H(1), H(2), H(3), nullptr, EGL_OPENGL_ES_API, nullptr, es3Config);
  EXPECT_EQ(1u, es1.api);
  ASSERT_NE(nullptr, es1.es1State);
  EXPECT_EQ(nullptr, es1.es2State);
  EXPECT_TRUE(es1.es1State->m_resources.empty());  // joined to a share group by the tracker
  EXPECT_TRUE(es1.attributes.empty());

  egl::Context es30(H(4), H(2), H(3), H(1), 0x30A2, version2, es3Config);
  EXPECT_EQ(2u, es30.api);
  ASSERT_NE(nullptr, es30.es2State);
  EXPECT_EQ(nullptr, es30.es1State);
  EXPECT_EQ(2u, es30.es2State->getAPI());
  EXPECT_EQ((std::vector<int>{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}), es30.attributes);
  EXPECT_EQ(es3Config, es30.configAttributes);
  EXPECT_EQ(H(1), es30.shareContext);
  EXPECT_EQ(0x30A2u, es30.boundApi);

  egl::Context es31(H(5), H(2), H(3), nullptr, EGL_OPENGL_ES_API, version3, es3Config);
  EXPECT_EQ(4u, es31.es2State->getAPI());

  for (const egl::Context* c : {&es1, &es30, &es31}) {
    EXPECT_FALSE(c->isInitialised());
    EXPECT_FALSE(c->current);
    EXPECT_FALSE(c->destroyPending);
    EXPECT_FALSE(c->extensions.initialised);
    EXPECT_EQ(nullptr, c->imageDumpCallback);
  }
}

TEST(EglDisplayModel, LooksUpAndRemovesByHandle) {
  egl::Display d;
  EXPECT_FALSE(d.isInitialised());
  egl::AttributeList<int> none;
  auto* window = new egl::WindowSurface(H(0x10), H(1), H(2), nullptr, none, H(0x99), 640, 480);
  auto* pixmap = new egl::PixmapSurface(H(0x20), H(1), H(2), nullptr, H(0x98));
  auto* pbuffer = new egl::PbufferSurface(H(0x30), H(1), H(2), nullptr, none);
  auto* context = new egl::Context(H(0x40), H(1), H(2), nullptr, EGL_OPENGL_ES_API, nullptr, none);
  auto* image = new egl::Image(H(0x50), H(1), H(0x40), EGL_GL_TEXTURE_2D, H(7), nullptr, nullptr, 1039);
  auto* sync = new egl::Sync(H(0x60), EGL_SYNC_FENCE, nullptr);
  d.windowSurfaces[window->handle] = window;
  d.pixmapSurfaces[pixmap->handle] = pixmap;
  d.pbufferSurfaces[pbuffer->handle] = pbuffer;
  d.contexts[context->handle] = context;
  d.images[image->handle] = image;
  d.syncs[sync->handle] = sync;

  EXPECT_EQ(window, d.getSurface(H(0x10)));
  EXPECT_EQ(pixmap, d.getSurface(H(0x20)));
  EXPECT_EQ(pbuffer, d.getSurface(H(0x30)));
  EXPECT_EQ(nullptr, d.getSurface(H(0x40)));
  EXPECT_EQ(nullptr, d.getSurface(nullptr));
  EXPECT_EQ(context, d.getContext(H(0x40)));
  EXPECT_EQ(nullptr, d.getContext(H(0x10)));
  EXPECT_EQ(image, d.getImage(H(0x50)));
  EXPECT_EQ(sync, d.getSync(H(0x60)));
  EXPECT_EQ(nullptr, d.getImage(nullptr));

  EXPECT_EQ(640, window->width);
  EXPECT_EQ(480, window->height);
  EXPECT_EQ(H(0x99), window->nativeHandle);
  EXPECT_EQ(H(0x98), pixmap->nativeHandle);
  EXPECT_EQ(nullptr, pbuffer->nativeHandle);
  EXPECT_EQ(1, pbuffer->swapInterval);
  EXPECT_FALSE(pbuffer->hasSize);

  // Removal erases map entries only; a handle in one map leaves the others alone.
  d.removeSurface(H(0x20));
  EXPECT_EQ(nullptr, d.getSurface(H(0x20)));
  EXPECT_EQ(window, d.getSurface(H(0x10)));
  EXPECT_EQ(pbuffer, d.getSurface(H(0x30)));
  delete pixmap;
  d.removeSurface(H(0x777));
  d.removeContext(nullptr);
  d.removeContext(H(0x40));
  EXPECT_EQ(nullptr, d.getContext(H(0x40)));
  delete context;
  // The display deletes what it still owns (the rest here); ASan reports leaks otherwise.
}

}  // namespace
