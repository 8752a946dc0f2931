// The interview demo's seven roles, in button order: two interviewer questions each and the answer
// items the demo types. An item is plain text, text with inline markup (bold spans, coloured list
// numbers, line breaks), or a code listing, coloured here once, when the landing module loads.
import { hljs } from '@/utils/highlighter.js'

const b = (text) => `<span class="demo-strong">${text}</span>`
const n = (number) => `<span class="demo-num">${number}.</span> `
const text = (value) => ({ type: 'text', text: value })
const code = (language, source) => ({ type: 'code', text: hljs.highlight(source.trim(), { language }).value })

export const roles = [
  {
    id: 'backendEngineer',
    label: 'JAVA开发',
    questions: [
      '你好，先简单介绍一下你最近负责的一个项目吧。',
      '项目里如果出现大促时库存超卖，你会怎么从代码层面解决？',
    ],
    answers: [
      text(`好的，这个问题我分${b('三个层面')}来回答：缓存预扣减、数据库兜底和接口幂等。`),
      text(`${n(1)}${b('缓存预扣减：')}活动开始前把库存加载到 Redis，下单时用原子操作扣减，扣成负数立即回滚，挡住绝大部分并发请求。`),
      text(`${n(2)}${b('数据库兜底：')}扣减成功后通过消息队列异步落库，更新语句带上 stock >= qty 的条件，保证数据库里的库存永远不会小于零。`),
      text(`${n(3)}${b('接口幂等：')}每个订单携带唯一请求号，重复提交直接返回第一次的结果，避免用户连点造成重复扣减。`),
      code(
        'java',
        `
public boolean reserve(String sku, int qty, String requestId) {
    if (!idempotent.tryAcquire(requestId)) {
        return idempotent.resultOf(requestId);
    }
    Long left = redis.opsForValue().decrement("stock:" + sku, qty);
    if (left == null || left < 0) {
        redis.opsForValue().increment("stock:" + sku, qty);
        return false;
    }
    queue.publish(new StockReserved(sku, qty, requestId));
    return true;
}`,
      ),
      text(`上线后大促高峰的${b('错误率从 1.2% 降到 0.05%')}，也没有再出现过超卖。`),
    ],
  },
  {
    id: 'frontendEngineer',
    label: '前端开发',
    questions: [
      '说说你平时是怎么做页面布局的？',
      '如果要实现一个水平垂直居中、还能自适应的卡片列表，你会怎么写 CSS？',
    ],
    answers: [
      text(`我一般${b('一维布局用 Flex，二维布局用 Grid')}，需要层叠时再配合定位。`),
      text(`${n(1)}${b('居中：')}单个元素最简洁的写法是父元素 display: grid 加 place-items: center。`),
      code(
        'css',
        `
.center {
  display: grid;
  place-items: center;
  min-height: 100vh;
}`,
      ),
      text(`${n(2)}${b('自适应列表：')}用 Grid 的 auto-fill 和 minmax，不写媒体查询也能按宽度自动换行。`),
      code(
        'css',
        `
.card-list {
  display: grid;
  grid-template-columns: repeat(auto-fill, minmax(240px, 1fr));
  gap: 24px;
}`,
      ),
      text(`${n(3)}${b('卡片本身：')}内部用 Flex 纵向排列，让按钮始终贴在底部。`),
      code(
        'css',
        `
.card {
  display: flex;
  flex-direction: column;
  justify-content: space-between;
  border-radius: 16px;
}`,
      ),
      text(`另外我会注意${b('避免布局抖动')}：图片提前写好宽高比，字体用 font-display: swap。`),
      text('这样在不同分辨率下都能保持一致的观感，也便于后续维护。'),
    ],
  },
  {
    id: 'productManager',
    label: '产品经理',
    questions: [
      '请介绍一个你从零到一负责的产品功能。',
      '上线后数据不理想，你是怎么判断问题并调整的？',
    ],
    answers: [
      text(`我负责过一个${b('新用户引导')}功能，目标是提升注册后七天的留存。`),
      text(`${n(1)}${b('先拆漏斗：')}把注册、完成引导、首次使用核心功能、次日回访逐步拆开，发现流失集中在引导的第三步。`),
      text(`${n(2)}${b('再找原因：')}结合用户访谈和录屏，发现第三步要求填写的信息太多，很多人直接关掉了页面。`),
      text(`${n(3)}${b('小步验证：')}把必填项从六个减到两个，其余改成稍后补充，并做了两周的 A/B 实验。`),
      text(`结果引导完成率${b('从 41% 提升到 68%')}，七天留存提高了 9 个百分点。`),
      text('这件事让我体会到，数据告诉我们问题在哪里，用户告诉我们为什么。'),
    ],
  },
  {
    id: 'marketingManager',
    label: '市场营销',
    questions: [
      '请分享一次你策划过的营销活动。',
      '如果预算只有原来的一半，你会怎么保证效果？',
    ],
    answers: [
      text(`我策划过一次面向大学生的${b('开学季推广')}，预算二十万，目标是新增五万注册。`),
      text(`预算减半时，我会按照${b('“聚焦、复用、放大”')}三个原则来调整：`),
      text(`${n(1)}${b('聚焦渠道：')}复盘上一次的投放数据，只保留获客成本最低的两个渠道，砍掉长尾投放。`),
      text(`${n(2)}${b('复用内容：')}把已有的优质短视频重新剪辑成不同版本，降低制作成本。`),
      text(`${n(3)}${b('放大口碑：')}设计老带新奖励，让已有用户成为传播节点，成本按效果结算。`),
      text(`${n(4)}${b('实时监控：')}每天看投入产出比，连续三天不达标的素材立即下线。`),
      text(`最后那次活动实际花费十一万，${b('新增注册 5.6 万')}，获客成本比计划低了 38%。`),
      text('我认为营销不是花多少钱，而是每一分钱花在了哪里。'),
      text('如果有机会加入团队，我也希望把这套方法用在新产品的冷启动上。'),
    ],
  },
  {
    id: 'seniorFinancialAccountant',
    label: '会计',
    questions: [
      '请介绍一下你在月末结账中负责的工作。',
      '如果发现账实不符，你会怎么处理？',
    ],
    answers: [
      text(`月末结账我主要负责${b('往来核对、成本结转和报表编制')}，一般在三个工作日内完成。`),
      text(`发现账实不符时，我会按这几步处理：<br/>${n(1)}先确认差异金额和涉及的科目；<br/>${n(2)}逐笔追查原始凭证，区分是记账错误、时间性差异还是实物短缺；<br/>${n(3)}属于记账错误的按规定更正，属于短缺的报批后再做账务处理。`),
      text(`处理完之后我会${b('写一份差异说明')}，并和相关部门一起完善流程，防止同样的问题再次出现。`),
      text('比如上一次我们把存货盘点从季度改成月度，差异金额下降了七成。'),
    ],
  },
  {
    id: 'investmentMmanager',
    label: '量化研究员',
    questions: [
      '介绍一个你做过的量化策略。',
      '你是怎么避免回测过拟合的？',
    ],
    answers: [
      text(`我做过一个${b('基于动量和波动率的行业轮动策略')}，每月调仓一次。`),
      text('避免过拟合，我主要从数据、参数和验证三方面入手：'),
      text(`${n(1)}${b('样本外检验：')}把数据分成训练、验证、测试三段，参数只在训练集上确定。`),
      text(`${n(2)}${b('滚动前推：')}用滚动窗口反复训练和检验，看策略在不同市场环境下是否稳定。`),
      text(`${n(3)}${b('参数敏感性：')}把关键参数上下浮动 20%，收益曲线不能出现断崖。`),
      text(`${n(4)}${b('控制自由度：')}因子数量尽量少，每个因子都要有经济学解释。`),
      text(`${n(5)}${b('真实成本：')}回测里加入手续费、冲击成本和涨跌停无法成交的情况。`),
      text(`最终这个策略样本外的${b('年化超额约 8%')}，最大回撤控制在 12% 以内。`),
      text('我也会定期跟踪实盘和回测的偏离，偏离过大就暂停策略重新评估。'),
      text('我认为一个好策略首先要能解释清楚，其次才是收益高。'),
    ],
  },
  {
    id: 'chemicalEngineering',
    label: '化工工程师',
    questions: [
      '请介绍一个你参与过的工艺改进项目。',
      '如果反应收率突然下降，你的排查思路是什么？',
    ],
    answers: [
      text(`我参与过一个${b('精馏塔节能改造')}项目，通过优化回流比和增加热集成，蒸汽消耗降低了 15%。`),
      text(`收率突然下降时，我会按${b('“人、机、料、法、环”')}逐项排查：`),
      text(`${n(1)}${b('原料：')}先查这批原料的纯度和含水量，对比供应商的检验报告。`),
      text(`${n(2)}${b('设备与工艺参数：')}核对温度、压力、加料速度的历史曲线，看有没有偏离控制范围。`),
      text(`${n(3)}${b('催化剂：')}检查催化剂的使用批次和活性，必要时取样分析。`),
      text('找到原因后先小试验证，再制定纠正措施并更新操作规程，整个过程都会严格遵守安全规范。'),
    ],
  },
]
